// The run state shared by the two workers of a discovery run: the merge of
// the dummy responders, the counts and flags a finished pass publishes, the
// wait of the identification side, and what progress displays read.
#include "discovery/run_state.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "discovery/window_listings.h"

namespace {

using discovery::RunList;
using discovery::RunState;
using discovery::Transport;
using snmp::GenAddress;

// Reads the list in order through Count and Entry, which are separate calls. The texts are
// printable forms, so an IPv6 address given as fe80::1 comes back with its eight groups written
// out.
std::vector<std::string> Texts(const RunState& run, RunList list) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < run.Count(list); ++i) texts.push_back(run.Entry(list, i).get_printable());
    return texts;
}

// The inputs may use short address texts, but expected has to hold the printable form, since it is
// compared with what Texts returns.
struct MergeCase {
    const char* name;
    std::vector<const char*> actual;
    std::vector<const char*> dummy;
    std::vector<std::string> expected;
};

TEST(RunStateMerge, DummyRespondersTheActualListLacksAreAppended) {
    const MergeCase cases[] = {
        {"a missing responder is appended once",
         {"198.51.100.2/161"},
         {"198.51.100.2/161", "198.51.100.3/161"},
         {"198.51.100.2/161", "198.51.100.3/161"}},
        {"responders present already add nothing",
         {"198.51.100.2/161", "198.51.100.3/161"},
         {"198.51.100.3/161", "198.51.100.2/161"},
         {"198.51.100.2/161", "198.51.100.3/161"}},
        {"appended copies are not compared with each other",
         {"198.51.100.2/161"},
         {"198.51.100.4/161", "198.51.100.4/161"},
         {"198.51.100.2/161", "198.51.100.4/161", "198.51.100.4/161"}},
        {"the port is part of the address",
         {"198.51.100.2/161"},
         {"198.51.100.2/1161"},
         {"198.51.100.2/161", "198.51.100.2/1161"}},
        {"the scope is part of an IPv6 address",
         {"[fe80::1%seg0]/161"},
         {"[fe80::1%seg1]/161"},
         {"[fe80:0000:0000:0000:0000:0000:0000:0001%seg0]/161",
          "[fe80:0000:0000:0000:0000:0000:0000:0001%seg1]/161"}},
        {"an empty actual list takes every dummy responder", {}, {"198.51.100.5/161"}, {"198.51.100.5/161"}},
        {"an empty dummy list adds nothing", {"198.51.100.2/161"}, {}, {"198.51.100.2/161"}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunState run;
        for (const char* text : c.actual) run.Append(RunList::Ipv4V1, GenAddress(text));
        for (const char* text : c.dummy) run.Append(RunList::Ipv4DummyV1, GenAddress(text));
        // The merge returns the size of the actual list afterwards, not the number of entries
        // added.
        EXPECT_EQ(run.MergeDummyList(RunList::Ipv4DummyV1, RunList::Ipv4V1), c.expected.size());
        EXPECT_EQ(Texts(run, RunList::Ipv4V1), c.expected);
        // The dummy list is read and not emptied.
        EXPECT_EQ(run.Count(RunList::Ipv4DummyV1), c.dummy.size());
    }
}

// Each entry keeps the version that answered: SNMPv1 and SNMPv2c responders
// share the community lists, and a dummy responder merged in keeps its own.
TEST(RunStateMerge, AnEntryKeepsTheVersionThatAnswered) {
    using snmp::SnmpVersion;
    RunState run;
    const GenAddress v1("198.51.100.2/161"), v2c("198.51.100.3/161"), dummyOnly("198.51.100.4/161");
    run.Append(RunList::Ipv4V1, v1);
    run.Append(RunList::Ipv4V1, std::span<const GenAddress>(&v2c, 1), SnmpVersion::V2c);
    run.Append(RunList::Ipv4V3, v1);
    const GenAddress dummies[] = {v2c, dummyOnly};
    run.Append(RunList::Ipv4DummyV1, dummies, SnmpVersion::V2c);
    ASSERT_EQ(run.MergeDummyList(RunList::Ipv4DummyV1, RunList::Ipv4V1), 3u);

    const struct {
        RunList list;
        size_t index;
        SnmpVersion version;
    } cases[] = {{RunList::Ipv4V1, 0, SnmpVersion::V1},
                 {RunList::Ipv4V1, 1, SnmpVersion::V2c},
                 {RunList::Ipv4V1, 2, SnmpVersion::V2c},
                 {RunList::Ipv4V3, 0, SnmpVersion::V3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.list) * 10 + static_cast<int>(c.index));
        const std::optional<RunState::Responder> entry = run.ResponderAt(c.list, c.index);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->address.get_printable(), run.Entry(c.list, c.index).get_printable());
        EXPECT_EQ(entry->version, c.version);
    }
    EXPECT_EQ(run.ResponderAt(RunList::Ipv4V1, 0)->address.get_printable(), "198.51.100.2/161");
    EXPECT_EQ(run.ResponderAt(RunList::Ipv4V1, 2)->address.get_printable(), "198.51.100.4/161");
    EXPECT_FALSE(run.ResponderAt(RunList::Ipv4V1, 3)) << "past the end";
}

// Within a window an address is listed once per list, whichever request it
// answered (the port and the list tell entries apart); an entry listed by
// SNMPv2c whose SNMPv1 answer comes later takes SNMPv1 unless the
// identification has taken it already.
TEST(RunStateMerge, AWindowListsEachAddressOncePerListPreferringSnmpV1) {
    using snmp::SnmpVersion;
    RunState run;
    discovery::WindowListings listings;
    const auto feed = [&](RunList list, std::initializer_list<const char*> texts, SnmpVersion version) {
        std::vector<GenAddress> addresses;
        for (const char* text : texts) addresses.emplace_back(text);
        listings.Feed(run, list, addresses, version);
    };
    const auto listed = [&](RunList list) {
        std::vector<std::pair<std::string, SnmpVersion>> out;
        for (size_t i = 0; i < run.Count(list); ++i) {
            const RunState::Responder entry = *run.ResponderAt(list, i);
            out.emplace_back(entry.address.get_printable(), entry.version);
        }
        return out;
    };
    feed(RunList::Ipv4V1, {"198.51.100.2/161", "198.51.100.3/161", "198.51.100.2/161"}, SnmpVersion::V1);
    feed(RunList::Ipv4V1, {"198.51.100.3/161", "198.51.100.3/1161", "198.51.100.4/161"}, SnmpVersion::V2c);
    feed(RunList::Ipv4DummyV1, {"198.51.100.3/161"}, SnmpVersion::V2c);
    EXPECT_EQ(listed(RunList::Ipv4DummyV1),
              (std::vector<std::pair<std::string, SnmpVersion>>{{"198.51.100.3/161", SnmpVersion::V2c}}))
        << "another list";

    // 198.51.100.4 and .3/1161 were listed by SNMPv2c; the identification
    // takes entries 0 to 2, so only the SNMPv1 answer of .4 counts.
    for (size_t i = 0; i < 3; ++i) run.ResponderAt(RunList::Ipv4V1, i);
    feed(RunList::Ipv4V1, {"198.51.100.4/161", "198.51.100.3/1161", "198.51.100.5/161"}, SnmpVersion::V1);
    EXPECT_EQ(listed(RunList::Ipv4V1),
              (std::vector<std::pair<std::string, SnmpVersion>>{{"198.51.100.2/161", SnmpVersion::V1},
                                                                {"198.51.100.3/161", SnmpVersion::V1},
                                                                {"198.51.100.3/1161", SnmpVersion::V2c},
                                                                {"198.51.100.4/161", SnmpVersion::V1},
                                                                {"198.51.100.5/161", SnmpVersion::V1}}));
    // Once taken, an entry keeps its version.
    feed(RunList::Ipv4V1, {"198.51.100.6/161"}, SnmpVersion::V2c);
    run.ResponderAt(RunList::Ipv4V1, 5);
    feed(RunList::Ipv4V1, {"198.51.100.6/161"}, SnmpVersion::V1);
    EXPECT_EQ(run.ResponderAt(RunList::Ipv4V1, 5)->version, SnmpVersion::V2c);
    EXPECT_EQ(run.Count(RunList::Ipv4V1), 6u);
}

TEST(RunStatePass, AFinishedPassRecordsTheCountsOfItsOwnActualListsOnly) {
    RunState run;
    run.Append(RunList::Ipv4V1, GenAddress("198.51.100.2/161"));
    run.Append(RunList::Ipv4V1, GenAddress("198.51.100.3/161"));
    run.Append(RunList::Ipv4V3, GenAddress("198.51.100.2/161"));
    // A dummy responder of the finishing transport: its list has an entry, yet its recorded count
    // stays 0.
    run.Append(RunList::Ipv4DummyV1, GenAddress("198.51.100.9/161"));
    // The IPX list also holds an entry, but its recorded count stays 0 because the IPX pass has
    // not finished.
    run.Append(RunList::IpxV1, GenAddress("00000001:0000000000aa/36879"));
    run.FinishPass(Transport::Ipv4);

    EXPECT_TRUE(run.PassDone(Transport::Ipv4));
    EXPECT_FALSE(run.PassDone(Transport::Ipx));
    EXPECT_FALSE(run.PassDone(Transport::Ipv6));
    EXPECT_EQ(run.RecordedCount(RunList::Ipv4V1), 2);
    EXPECT_EQ(run.RecordedCount(RunList::Ipv4V3), 1);
    EXPECT_EQ(run.RecordedCount(RunList::IpxV1), 0);
    EXPECT_EQ(run.RecordedCount(RunList::Ipv4DummyV1), 0);
}

TEST(RunStatePass, ADoneFlagSeenOnAnotherThreadComesWithTheCompleteList) {
    constexpr int kResponders = 500;
    // Repeated because a fault in the ordering between threads would show only in some
    // interleavings.
    for (int round = 0; round < 20; ++round) {
        RunState run;
        std::thread broadcaster([&run] {
            for (int i = 0; i < kResponders; ++i)
                run.Append(RunList::Ipv6V3,
                           GenAddress(("[2001:db8::" + std::to_string(i + 1) + "]/161").c_str()));
            // Called after the last append, so a reader that sees the flag may rely on the list
            // being complete.
            run.FinishPass(Transport::Ipv6);
        });
        while (!run.PassDone(Transport::Ipv6)) run.WaitForMore(RunList::Ipv6V3, kResponders, Transport::Ipv6);
        // Read before the join on purpose: the join would order the two threads by itself and hide
        // a flag published too early. The wait above passes index 500, one past the last entry, so
        // the appends alone can't satisfy it.
        EXPECT_EQ(run.RecordedCount(RunList::Ipv6V3), kResponders);
        EXPECT_EQ(run.Count(RunList::Ipv6V3), size_t{kResponders});
        // The thread holds a reference to run, so it must end before run goes out of scope.
        broadcaster.join();
    }
}

TEST(RunStateWait, TheWaitHoldsForEntriesOfItsListItsTransportsFlagOrAStop) {
    RunState run;
    // Nothing yet: the wait comes back after its slice with nothing to do.
    EXPECT_FALSE(run.WaitForMore(RunList::Ipv4V1, 0, Transport::Ipv4));
    run.Append(RunList::Ipv4V3, GenAddress("198.51.100.2/161"));
    EXPECT_FALSE(run.WaitForMore(RunList::Ipv4V1, 0, Transport::Ipv4)) << "another list grew";
    // The list has one entry, so index 0 can be read; a wait for index 1 on the same list comes
    // back false.
    EXPECT_TRUE(run.WaitForMore(RunList::Ipv4V3, 0, Transport::Ipv4));
    EXPECT_FALSE(run.WaitForMore(RunList::Ipv4V3, 1, Transport::Ipv4)) << "no entry past the index";
    run.FinishPass(Transport::Ipx);
    EXPECT_FALSE(run.WaitForMore(RunList::Ipv4V1, 0, Transport::Ipv4)) << "another transport ended";
    run.FinishPass(Transport::Ipv4);
    // The SNMPv1 list is still empty, so it is the finished pass alone that ends the wait.
    EXPECT_TRUE(run.WaitForMore(RunList::Ipv4V1, 0, Transport::Ipv4));

    // A fresh run with no entries and no finished pass, so the stop is the one thing that can
    // satisfy the wait.
    RunState stopped;
    stopped.RequestStop();
    EXPECT_TRUE(stopped.WaitForMore(RunList::Ipv6V1, 0, Transport::Ipv6));
}

TEST(RunStateWait, AWaiterOnAnotherThreadSeesEachEvent) {
    enum class Event { Append, Done, Stop };
    for (Event event : {Event::Append, Event::Done, Event::Stop}) {
        SCOPED_TRACE(static_cast<int>(event));
        RunState run;
        // Written by the waiter and read after the join, which orders the two accesses; it needs
        // no lock.
        bool satisfied = false;
        std::thread waiter([&] {
            while (!run.WaitForMore(RunList::IpxV1, 0, Transport::Ipx)) {
            }
            // Checks that a true return has a cause the caller can see: an entry, the finished
            // pass or the stop.
            satisfied = run.Count(RunList::IpxV1) > 0 || run.PassDone(Transport::Ipx) || run.StopRequested();
        });
        // The event may come before the waiter's first wait or during one. Both orders must end
        // the loop, so the wait has to test the state and not rely on the wake-up alone.
        switch (event) {
            case Event::Append:
                run.Append(RunList::IpxV1, GenAddress("00000001:0000000000aa/36879"));
                break;
            case Event::Done:
                run.FinishPass(Transport::Ipx);
                break;
            case Event::Stop:
                run.RequestStop();
                break;
        }
        waiter.join();
        EXPECT_TRUE(satisfied);
    }
}

// ClearLists and Reset are told apart here: the first empties lists, flags, counts and the open
// broadcast but leaves a stop standing, and the second lifts the stop as well. The device
// addresses outlast both.
TEST(RunStateReset, AResetEmptiesTheRunButKeepsTheListedAddresses) {
    RunState run;
    run.Append(RunList::Ipv4V1, GenAddress("198.51.100.2/161"));
    run.FinishPass(Transport::Ipv4);
    run.SetOpenBroadcast({true, Transport::Ipv4, snmp::SnmpVersion::V1, false, 3});
    run.AppendDeviceAddress("198.51.100.2");
    run.RequestStop();

    run.ClearLists();
    EXPECT_EQ(run.Count(RunList::Ipv4V1), 0u);
    EXPECT_FALSE(run.PassDone(Transport::Ipv4));
    EXPECT_EQ(run.RecordedCount(RunList::Ipv4V1), 0);
    EXPECT_FALSE(run.CurrentBroadcast().open);
    EXPECT_TRUE(run.StopRequested()) << "stopped workers may still be ending";

    run.Reset();
    EXPECT_FALSE(run.StopRequested());
    EXPECT_FALSE(run.StoppedByUser());
    EXPECT_FALSE(run.StopFlag()->load());
    // Taking the addresses hands them over and empties the list, so the count checked next is 0.
    EXPECT_EQ(run.TakeDeviceAddresses(), std::vector<std::string>{"198.51.100.2"});
    EXPECT_EQ(run.DeviceAddressCount(), 0u);
}

// The workers see an abort and a stop in the same way; StoppedByUser is what tells them apart. A
// user's stop after an abort is still recorded.
TEST(RunStateStop, AnAbortStopsTheWorkersButIsNoStopOfTheUser) {
    RunState run;
    run.Abort();
    EXPECT_TRUE(run.StopRequested());
    EXPECT_TRUE(run.StopFlag()->load()) << "the broadcasts see it";
    EXPECT_FALSE(run.StoppedByUser());
    run.RequestStop();
    EXPECT_TRUE(run.StoppedByUser());
}

TEST(RunStateReset, AnEntryPastTheEndIsAnEmptyAddress) {
    RunState run;
    // A read past the end gives an address that is not valid, so a caller can test the result in
    // place of the index.
    EXPECT_FALSE(run.Entry(RunList::Ipv6V1, 0).valid());
}

TEST(RunStateProgress, EachResponderCountsOnceWhicheverListsItIsIn) {
    const struct {
        const char* name;
        std::vector<std::pair<RunList, std::vector<const char*>>> appends;
        size_t expected;
    } cases[] = {
        {"dummy and actual, SNMPv1 and SNMPv3",
         {{RunList::Ipv4DummyV1, {"198.51.100.2/161", "198.51.100.3/161"}},
          {RunList::Ipv4V1, {"198.51.100.3/161", "198.51.100.2/161"}},
          {RunList::Ipv4V3, {"198.51.100.2/161"}}},
         2},
        {"the port does not make another device",
         {{RunList::Ipv4V1, {"198.51.100.2/161"}}, {RunList::Ipv4V3, {"198.51.100.2/1161"}}},
         1},
        {"a link-local address on two links is two devices",
         {{RunList::Ipv6DummyV1, {"[fe80::1%seg0]/161"}}, {RunList::Ipv6V1, {"[fe80::1%seg1]/161"}}},
         2},
        {"IPv4, IPv6 and IPX addresses are told apart",
         {{RunList::Ipv4V1, {"198.51.100.2/161"}},
          {RunList::Ipv6V1, {"[2001:db8::2]/161"}},
          {RunList::IpxV1, {"00000001:0000000000aa/36879"}}},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunState run;
        // One slot for each run list, indexed by the list's number. Lists a case does not fill
        // stay empty here and are compared too, so an entry put into the wrong list is caught.
        std::vector<std::vector<std::string>> expectedTexts(discovery::kRunListCount);
        for (const auto& [list, texts] : c.appends) {
            std::vector<GenAddress> batch(texts.begin(), texts.end());
            // The whole batch goes in with one call. The count is then taken after each batch, so
            // the final number must hold when earlier counts were made on partly filled lists.
            run.Append(list, batch);
            for (const GenAddress& address : batch)
                expectedTexts[static_cast<size_t>(list)].push_back(address.get_printable());
            // Counted as the lists fill, as a progress line asks.
            run.ResponderCount();
        }
        EXPECT_EQ(run.ResponderCount(), c.expected);
        for (size_t list = 0; list < discovery::kRunListCount; ++list)
            EXPECT_EQ(Texts(run, static_cast<RunList>(list)), expectedTexts[list])
                << "a batch keeps its order";
        // The count has to drop with the lists; addresses remembered from earlier counts must not
        // outlive a reset.
        run.Reset();
        EXPECT_EQ(run.ResponderCount(), 0u);
    }
}

TEST(RunStateProgress, KernelDropsAddUpOverTheRunsBroadcasts) {
    RunState run;
    EXPECT_EQ(run.KernelDrops(), 0u);
    // 120, 0 and 3 add up to 123: a broadcast without drops leaves the sum as it was and does not
    // clear it.
    run.AddKernelDrops(120);
    run.AddKernelDrops(0);
    run.AddKernelDrops(3);
    EXPECT_EQ(run.KernelDrops(), 123u);
    // Clearing the lists is enough to bring the sum back to 0; no full reset is needed.
    run.ClearLists();
    EXPECT_EQ(run.KernelDrops(), 0u);
}

}  // namespace
