// Stands in for the main program in the updater's tests: appends one line with its arguments and
// its working folder to "launches.txt" in that working folder, then exits.
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd))
        return 1;
    line += " @ ";
    line += cwd;
    line += '\n';
    std::FILE* f = std::fopen("launches.txt", "a");
    if (!f)
        return 1;
    std::fputs(line.c_str(), f);
    std::fclose(f);
    return 0;
}
