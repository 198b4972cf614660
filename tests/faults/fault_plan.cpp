/*
 * Parses CAPJOIN_FAULTS into a list of entries and matches the calls that a faulty table reports
 * against it. planned_fault builds the list through plan() at its first call, counts the call in
 * the entries that it meets, and merges the actions of those whose turn has come into one
 * PlannedFault. A call on a handle carries no name, so note_handle keeps the path from the open
 * and handle_path gives it back for the match. The counts and the handle map are function statics,
 * so they last from call to call.
 */
#include "fault_plan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

namespace {

struct PlanEntry {
    CallKind kind;
    std::string name;  // lower case; "*" for any
    unsigned long nth;
    bool and_later;
    PlannedFault fault;
    // Raised before it is compared with nth, so the first matching call is 1.
    unsigned long seen = 0;
};

std::string lower(std::string text)
{
    for (char& c : text) {
        // tolower takes the value of an unsigned char; a negative char passed as it stands would
        // be undefined behaviour.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string base_name(const std::string& path)
{
    // The colon cuts too, so "C:\dir\Out.CAP" and "c:out.cap" both give "out.cap".
    const std::size_t cut = path.find_last_of("/\\:");
    return lower(cut == std::string::npos ? path : path.substr(cut + 1));
}

[[noreturn]] void bad_plan(const std::string& entry)
{
    std::fprintf(stderr, "capjoin_faulty: cannot read the plan entry \"%s\"\n", entry.c_str());
    // No status that the tests expect is 99, so a mistyped plan shows as a failure and not as a
    // run without faults.
    std::exit(99);
}

bool kind_named(const std::string& word, CallKind& kind)
{
    static const std::pair<const char*, CallKind> kinds[] = {
        {"open", CallKind::OPEN}, {"read", CallKind::READ}, {"write", CallKind::WRITE}, {"seek", CallKind::SEEK},
        {"cut", CallKind::CUT},   {"close", CallKind::CLOSE}, {"remove", CallKind::REMOVE}, {"lock", CallKind::LOCK},
        {"stat", CallKind::STAT}, {"name", CallKind::NAME}, {"error", CallKind::EXTENDED_ERROR},
    };
    for (const auto& [name, named] : kinds) {
        if (word == name) {
            kind = named;
            return true;
        }
    }
    return false;
}

PlanEntry read_entry(const std::string& text)
{
    std::istringstream words(text);
    std::string kind;
    std::string nth;
    std::string action;
    // The defaults of PlannedFault hold here, so an action sets its own fields alone and limit
    // stays SIZE_MAX without "short".
    PlanEntry entry{};
    unsigned long value = 0;
    // The number is needed for each action, which is why an interrupt is written "interrupt 0".
    if (!(words >> kind >> entry.name >> nth >> action >> value) || !kind_named(kind, entry.kind) || nth.empty() ||
        !std::isdigit(static_cast<unsigned char>(nth[0]))) {
        bad_plan(text);
    }
    entry.name = lower(entry.name);
    entry.and_later = nth.back() == '+';
    // strtoul stops at the plus: "3+" gives nth 3, with and_later set.
    entry.nth = std::strtoul(nth.c_str(), nullptr, 10);
    if (action == "fail") {
        entry.fault.fails = true;
        entry.fault.error = value;
    } else if (action == "short") {
        entry.fault.limit = value;
    } else if (action == "interrupt") {
        entry.fault.interrupts = true;
    } else if (action == "index") {
        entry.fault.gives_index = true;
        entry.fault.index = value;
    } else if (action == "size") {
        entry.fault.gives_size = true;
        entry.fault.size = value;
    } else if (action == "held") {
        entry.fault.held_ms = value;
    } else {
        bad_plan(text);
    }
    return entry;
}

std::vector<PlanEntry>& plan()
{
    static std::vector<PlanEntry> entries = [] {
        std::vector<PlanEntry> read;
        const char* text = std::getenv("CAPJOIN_FAULTS");
        // A string cannot be made from a null pointer, so an unset variable is read as an empty
        // plan.
        std::istringstream all(text != nullptr ? text : "");
        for (std::string entry; std::getline(all, entry, ';');) {
            if (entry.find_first_not_of(' ') != std::string::npos) {
                read.push_back(read_entry(entry));
            }
        }
        return read;
    }();
    return entries;
}

std::map<std::intptr_t, std::string>& handles()
{
    static std::map<std::intptr_t, std::string> paths;
    return paths;
}

}  // namespace

PlannedFault planned_fault(CallKind kind, const std::string& path)
{
    const std::string name = base_name(path);
    PlannedFault fault;
    for (PlanEntry& entry : plan()) {
        if (entry.kind != kind || (entry.name != "*" && entry.name != name)) {
            continue;
        }
        // Counted even where the entry does not act. With "write out.cap 3 short 12;write out.cap
        // 4+ fail 5", the third write brings both counts to 3 and only the first entry acts; the
        // fourth brings them to 4 and only the second does.
        ++entry.seen;
        if (entry.seen != entry.nth && !(entry.and_later && entry.seen > entry.nth)) {
            continue;
        }
        const PlannedFault& planned = entry.fault;
        if (planned.fails) {
            fault.fails = true;
            fault.error = planned.error;
        }
        // Where several entries act, the smallest limit and the longest hold win, while the error,
        // index and size come from the last entry that gives one.
        fault.limit = std::min(fault.limit, planned.limit);
        fault.interrupts = fault.interrupts || planned.interrupts;
        if (planned.gives_index) {
            fault.gives_index = true;
            fault.index = planned.index;
        }
        if (planned.gives_size) {
            fault.gives_size = true;
            fault.size = planned.size;
        }
        fault.held_ms = std::max(fault.held_ms, planned.held_ms);
    }
    if (fault.interrupts) {
        raise_planned_interrupt();
    }
    return fault;
}

void note_handle(std::intptr_t handle, const std::string& path)
{
    // Assigned, not inserted: the system reuses the numbers of closed handles, and the newest path
    // must replace the old one.
    handles()[handle] = path;
}

std::string handle_path(std::intptr_t handle)
{
    const auto found = handles().find(handle);
    // A handle never noted gives an empty name, which only entries for "*" meet.
    return found != handles().end() ? found->second : std::string();
}
