/*
 * Reads the updater's command-line options into the single process-wide settings record. Each
 * argument is matched against a fixed table of option texts, and the value is stored through a
 * pointer to the chosen member.
 */
#include "PatchSettings.h"

namespace {

struct Option {
    const char* text;
    QString PatchSettings::*member; ///< null for "-full:", which only switches the mode
};

// Tested in this order; the first one contained in an argument applies.
const Option kOptions[] = {
    {"-full:", nullptr},
    {"-remote_url:", &PatchSettings::remote_url},
    {"-local_path:", &PatchSettings::local_path},
    {"-file_list_name:", &PatchSettings::file_list_name},
    {"-main_exe_name:", &PatchSettings::main_exe_name},
    {"-md5:", &PatchSettings::md5},
    {"-download_path:", &PatchSettings::download_path},
    {"-setup_file_name:", &PatchSettings::setup_file_name},
};

} // namespace

void PatchSettings::ParseArguments(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        for (const Option& option : kOptions) {
            // A contains test, not a prefix test. "x-md5:abc" also matches "-md5:" and sets md5 to
            // "abc".
            if (!argument.contains(QLatin1String(option.text)))
                continue;
            if (option.member)
                this->*option.member = argument.mid(argument.indexOf(QLatin1Char(':')) + 1);
            else
                full = true;
            // Stops at the first match, so a later table entry never also applies to this
            // argument.
            break;
        }
    }
}

PatchSettings& PatchSettings::Instance()
{
    static PatchSettings settings;
    return settings;
}
