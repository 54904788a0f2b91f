#include "shell/parse_options.h"

#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

bool OptionLetter(const std::string& argument, char* letter) {
  if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) return false;
  const char c = argument[1];
  *letter = c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
  return true;
}

void ShowUsage(Console& console) {
  console.Write("\xFE Usage: >sackkpr [-AZone:Net/Node.Point] [-H] [-Ffile] [-M] [-Llistfile]");
  console.EndLine();
  console.Write("\xFE                 [-D] [-PNEW.INI] [-T]");
  console.EndLine();
  console.Write("\xFE Please read readme-file to more information");
  console.EndLine();
}

void ParseOptions(BoxDesk& desk, Console& console, const std::vector<std::string>& arguments) {
  if (arguments.empty()) ShowUsage(console);
  bool address_given = false, hold_wanted = false, files_given = false;
  for (const std::string& whole : arguments) {
    const std::string argument = Cut(whole, kArgumentMax);
    char letter;
    if (!OptionLetter(argument, &letter)) continue;
    const std::string value = argument.substr(2);
    switch (letter) {
      case 'A':
        desk.TargetAddress = Cut(value, kTargetAddressMax);
        address_given = true;
        break;
      case 'D':
        desk.LifetimeDays = static_cast<uint8_t>(StrToInt(value) & 0xFF);
        break;
      case 'F':
        desk.FileArg = value;
        if (!desk.FileArg.empty()) files_given = true;
        break;
      case 'H':
        hold_wanted = true;
        break;
      case 'L':
        desk.RunList(value);
        break;
      case 'M':
        desk.ExpireBoxes();
        break;
      case 'T':
        desk.ListMode = true;
        break;
      default:
        break;
    }
  }
  if (address_given && desk.MakeBox(desk.TargetAddress, hold_wanted) && files_given) {
    desk.SendFiles(desk.FileArg, desk.BoxRoot + desk.LastBoxName + kSeparator);
  }
}

}  // namespace sackkpr
