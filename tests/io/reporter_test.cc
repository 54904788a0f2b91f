#include "io/reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "memory_host.h"

namespace sackkpr {
namespace {

const std::string kSquare = "\u25A0 ";

events::ListUpdated Updated(const std::string& list) { return {list, Result()}; }
std::string UpdatedLine(const std::string& list) { return kSquare + "Update '" + list + "'\n"; }

struct Rendered {
  testing::MemoryHost host;
  Console console{host};
};

// Lines keep the order of the actions, whenever their outcomes come; a slot that goes unfilled
// gets no line and holds up nothing behind it.
TEST(ReporterTest, SlotsKeepTheOrderOfTheActions) {
  Rendered r;
  Reporter reporter(r.console);
  reporter.Report(Updated("a"));
  {
    OrderSlot first = reporter.Reserve();
    reporter.Report(Updated("b"));  // waits behind the first slot
    OrderSlot second = reporter.Reserve();
    OrderSlot dropped = reporter.Reserve();
    reporter.Report(Updated("c"));
    second.Fill(Updated("second"));
    EXPECT_EQ(r.host.out, UpdatedLine("a"));
    OrderSlot moved = std::move(first);
    EXPECT_FALSE(first.held());
    moved.Fill(Updated("first"));
    EXPECT_FALSE(moved.held());
    EXPECT_EQ(r.host.out,
              UpdatedLine("a") + UpdatedLine("first") + UpdatedLine("b") + UpdatedLine("second"));
  }
  reporter.Report(Updated("d"));
  EXPECT_EQ(r.host.out, UpdatedLine("a") + UpdatedLine("first") + UpdatedLine("b") +
                            UpdatedLine("second") + UpdatedLine("c") + UpdatedLine("d"));
  EXPECT_FALSE(reporter.failed());
}

// What an action reports on its way comes right before its own line, even after the lines of
// later actions were reported; also when the slot gets no line of its own.
TEST(ReporterTest, WhatAnActionSaysOnItsWayComesBeforeItsLine) {
  Rendered r;
  Reporter reporter(r.console);
  OrderSlot list = reporter.Reserve();
  OrderSlot other = reporter.Reserve();
  other.Fill(Updated("other"));
  list.Front().Report(events::StaleFlagRemoved{"/o/1.bsy", 4711, 0});
  list.Fill(events::NodeBusy{"/o/1.flo"});
  const std::string stale = kSquare + "Stale busy flag '/o/1.bsy' removed: process 4711 is gone\n";
  EXPECT_EQ(r.host.out, stale + kSquare + "Update '/o/1.flo' - Don't update: the node is busy.\n" +
                            UpdatedLine("other"));
  EXPECT_TRUE(reporter.failed());

  Rendered d;
  Reporter dropping(d.console);
  {
    OrderSlot unfilled = dropping.Reserve();
    unfilled.Front().Report(events::StaleFlagRemoved{"/o/2.bsy", 0, 13 * 3600});
  }
  EXPECT_EQ(d.host.out,
            kSquare + "Stale busy flag '/o/2.bsy' removed: it names no process and is 13 h old\n");
}

// Quiet, only failures and the lines always shown reach the console; a failure counts when its
// slot is filled.
TEST(ReporterTest, AQuietRunShowsWhatWasNotDone) {
  Rendered r;
  Reporter reporter(r.console, true);
  reporter.Report(events::BoxMade{"024SS001.00", true, ""});
  reporter.Report(events::NothingMatches{"/in/*.PKT"});
  reporter.Report(events::UnknownBoxStyle{"Odd"});
  OrderSlot copy = reporter.Reserve();
  EXPECT_FALSE(reporter.failed());
  copy.Fill(events::CopyDone{"/in/A", "/b/", events::Copy::kSourceKept, "it is read-only"});
  EXPECT_TRUE(reporter.failed());
  EXPECT_EQ(r.host.out, kSquare + "Unknown BoxNames 'Odd': the TMail names are used\n" + kSquare +
                            "Copying '/in/A' to '/b/' - Ok, source kept: it is read-only.\n");
}

// Beside the -S document, the lines the run would show under -q are its problems, and the
// document is the whole output.
TEST(ReporterTest, TheDocumentCarriesTheLinesKeptOffTheConsole) {
  Rendered r;
  Reporter reporter(r.console, true);
  reporter.KeepOffConsole();
  reporter.Report(events::NoAddress{"x"});
  reporter.Report(events::ConfigCreated{"/c.ini"});  // not shown under -q: not kept either
  JsonWriter json;
  json.BeginObject();
  json.Key("format");
  json.String("f");
  reporter.Report(events::ShownDocument{std::move(json)});
  EXPECT_EQ(r.host.out,
            "{\n  \"format\": \"f\",\n  \"problems\": [\n"
            "    \"No filebox for 'x': it is no address\"\n  ]\n}\n");
  EXPECT_TRUE(reporter.failed());
}

}  // namespace
}  // namespace sackkpr
