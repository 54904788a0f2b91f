#include "shell/parse_options.h"

#include "text/text.h"

namespace sackkpr {

bool OptionLetter(const std::string& argument, char* letter) {
  if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) return false;
  const char c = argument[1];
  *letter = c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
  return true;
}

namespace {

// -L and -M act at once; the others are recorded for what comes after them.
void TakeOption(BoxDesk& desk, char letter, const std::string& value, RunOptions* options) {
  switch (letter) {
    case 'A':
      options->target_address = Cut(value, kTargetAddressMax);
      options->address_given = true;
      break;
    case 'D':
      options->lifetime_days = static_cast<uint8_t>(StrToInt(value) & 0xFF);
      break;
    case 'F':
      options->file_argument = value;
      if (!value.empty()) options->files_given = true;
      break;
    case 'H':
      options->hold = true;
      break;
    case 'L':
      desk.RunList(value, *options);
      break;
    case 'M':
      desk.ExpireBoxes();
      break;
    case 'T':
      options->list_mode = true;
      break;
    case 'S':
      desk.ShowBoxes();
      break;
    default:
      break;
  }
}

}  // namespace

void ShowUsage(Console& console) {
  console.Write("\xFE Usage: >sackkpr [-AZone:Net/Node.Point] [-H] [-Ffile] [-M] [-Llistfile]");
  console.EndLine();
  console.Write("\xFE                 [-D] [-PNEW.INI] [-T]");
  console.EndLine();
  console.Write("\xFE Please read readme-file to more information");
  console.EndLine();
}

RunOptions ParseOptions(BoxDesk& desk, Console& console,
                        const std::vector<std::string>& arguments) {
  if (arguments.empty()) ShowUsage(console);
  RunOptions options;
  for (const std::string& whole : arguments) {
    const std::string argument = Cut(whole, kArgumentMax);
    char letter;
    if (OptionLetter(argument, &letter)) TakeOption(desk, letter, argument.substr(2), &options);
  }
  if (!options.address_given) return options;
  const std::optional<Box> box =
      desk.MakeBox(options.target_address, options.hold, options.lifetime_days);
  if (box && options.files_given) desk.SendFiles(options.file_argument, *box, options.list_mode);
  return options;
}

}  // namespace sackkpr
