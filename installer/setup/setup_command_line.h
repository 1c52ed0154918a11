#pragma once
// The installer's command line in standard strings, over the framework's
// argument list: the text is rebuilt from argv (words that hold a blank, tab
// or line feed in double quotes), then split into words (blank, tab, line
// feed and '=' separate; '"' quotes). So "-silence=/opt/x" gives two words,
// and a folder with blanks stays one.
#include <string>
#include <string_view>
#include <vector>

std::u16string setupCommandLineText(int argc, char** argv);
std::vector<std::u16string> splitSetupCommandLine(std::u16string_view text);
