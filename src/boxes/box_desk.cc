#include "boxes/box_desk.h"

#include "boxes/expire_boxes.h"
#include "boxes/run_list.h"
#include "boxes/show_boxes.h"

namespace sackkpr {

BoxDesk::BoxDesk(Platform& platform, Reporter& reporter, IniFile& config, Registry& registry)
    : platform_(platform),
      reporter_(reporter),
      registry_(registry),
      settings_(LoadSettings(config, &platform)),
      maker_(platform, reporter, settings_, registry),
      sender_(platform, reporter, settings_) {
  if (!settings_.unknown_style.empty()) reporter.UnknownBoxStyle(settings_.unknown_style);
  if (!settings_.unknown_domain.empty()) reporter.UnknownDomain(settings_.unknown_domain);
  for (const std::string& text : settings_.no_addresses) reporter.NoOwnAddress(text);
  for (const UnknownKey& key : settings_.unknown_keys) {
    reporter.UnknownKey(config.Name(), key.line, key.key, key.meant, key.blanks);
  }
}

void BoxDesk::HoldTrees() {
  // A failure is the answer of every operation below them.
  (void)platform_.HoldTree(settings_.box_root);
  if (!settings_.outbound.empty()) (void)platform_.HoldTree(settings_.outbound);
  for (size_t i = 1; i < settings_.networks.list.size(); ++i) {
    if (!settings_.networks.list[i].outbound.empty()) {
      (void)platform_.HoldTree(settings_.networks.list[i].outbound);
    }
  }
}

void BoxDesk::Poll(const std::string& address, Flavour flavour) {
  HoldTrees();
  if (settings_.outbound.empty()) return reporter_.PollNeedsOutbound(address);
  const std::optional<Box> box = maker_.MakeBox(address, flavour, 0, false);
  if (box) sender_.Poll(*box);
}

void BoxDesk::RunList(const std::string& list_file_name, const InForce& in_force) {
  HoldTrees();
  sackkpr::RunList(platform_, reporter_, maker_, sender_, list_file_name, in_force);
  sender_.Finish();
}

void BoxDesk::ShowBoxes(const ShowRequest& request, const std::optional<std::string>& address) {
  HoldTrees();
  sackkpr::ShowBoxes(platform_, reporter_, settings_, registry_, request, address);
}

void BoxDesk::ExpireBoxes() {
  HoldTrees();
  sackkpr::ExpireBoxes(platform_, reporter_, settings_.box_root, registry_, maker_.made());
}

}  // namespace sackkpr
