#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

// A set of names whose changes are kept in order, so that a branch's changes can be taken back to a
// mark without copying the set: an if costs what its branches change, not the size of the set.
class NameJournal {
public:
    size_t count(const std::string& name) const { return names.count(name); }
    void insert(const std::string& name) {
        if (names.insert(name).second) log.push_back({name, false});
    }
    size_t erase(const std::string& name) {
        if (names.erase(name) == 0) return 0;
        log.push_back({name, true});
        return 1;
    }
    size_t mark() const { return log.size(); }

    // Each name changed since `mark`: whether it was in the set at the mark, and whether it is now.
    struct Change {
        bool before = false;
        bool now = false;
    };
    std::map<std::string, Change> changesSince(size_t mark) const {
        std::map<std::string, Change> changes;
        for (size_t i = mark; i < log.size(); ++i) {
            if (changes.count(log[i].name) != 0) continue;
            changes.emplace(log[i].name, Change{log[i].wasIn, names.count(log[i].name) != 0});
        }
        return changes;
    }
    // Takes every change since `mark` back.
    void rollback(size_t mark) {
        while (log.size() > mark) {
            const Entry& entry = log.back();
            if (entry.wasIn) {
                names.insert(entry.name);
            } else {
                names.erase(entry.name);
            }
            log.pop_back();
        }
    }
    void clear() {
        names.clear();
        log.clear();
    }

private:
    struct Entry {
        std::string name;
        bool wasIn = false;
    };
    std::set<std::string> names;
    std::vector<Entry> log;
};
