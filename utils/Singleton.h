#pragma once

// Process-wide lazily created instance shared by the kit's services.
//
// The template has default visibility so that the one static pointer of each Singleton<T> is merged
// across the shared libraries and the programs that use it (a hidden template static would give every
// library its own instance). Creation takes no lock: the first Instance(true) happens on the GUI thread.
#if defined(_WIN32)
#define VELMAR_SINGLETON_VISIBLE
#else
#define VELMAR_SINGLETON_VISIBLE __attribute__((visibility("default")))
#endif

template <class T>
class VELMAR_SINGLETON_VISIBLE Singleton {
public:
    /// The one instance; created with `new T()` when absent and `create` is true, else null.
    static T* Instance(bool create)
    {
        if (!m_pInstance && create)
            m_pInstance = new T();
        return m_pInstance;
    }

    /// Deletes the instance (if any); a later Instance(true) creates a new one.
    static void Release()
    {
        if (m_pInstance) {
            T* p = m_pInstance;
            m_pInstance = nullptr;
            delete p;
        }
    }

    /// Puts `instance` (owned from now on; may be null) in place of the current one, which is deleted.
    /// The one sanctioned way to choose the instance from outside: a program's start-up installs a
    /// logger writing to another folder, a test installs a fresh or fake instance. Not for use while
    /// another thread may be inside Instance().
    static void Replace(T* instance)
    {
        if (instance == m_pInstance)
            return;
        T* previous = m_pInstance;
        m_pInstance = instance;
        delete previous;
    }

    Singleton& operator=(const Singleton&) { return *this; }
    virtual ~Singleton() = default;

    /// The instance pointer; read and written only through Instance, Release and Replace.
    static T* m_pInstance;

protected:
    Singleton() = default;

private:
    Singleton(const Singleton&);
};

template <class T>
T* Singleton<T>::m_pInstance = nullptr;
