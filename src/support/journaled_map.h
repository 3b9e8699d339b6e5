#pragma once
// A map whose changes are kept in order, so that the changes made since a mark can be read and taken
// back without copying the map: an if costs what its branches change, not the size of the map. With
// an empty value type it serves as a set (`insert`, `erase`, `count`). A value may also be changed in
// place (`edit`): what it held is kept first, once per key after each mark.

#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace qel {

template <class Key, class Value>
class JournaledMap {
public:
    using Entries = std::map<Key, Value>;
    using const_iterator = typename Entries::const_iterator;

    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }
    const_iterator find(const Key& key) const { return entries.find(key); }
    const_iterator lower_bound(const Key& key) const { return entries.lower_bound(key); }
    size_t count(const Key& key) const { return entries.count(key); }

    // Gives `key` the value, whatever it held.
    void set(const Key& key, Value value) {
        const auto found = entries.find(key);
        if (found == entries.end()) {
            record(key, std::nullopt);
            entries.emplace(key, std::move(value));
        } else {
            record(key, std::move(found->second));
            found->second = std::move(value);
        }
    }
    // The value of `key` to change in place, or null when absent; valid until the key is set, erased
    // or rolled back. What it holds now is kept first, unless it was kept since the last mark: a
    // rollback to any mark still gives back what the key held there.
    Value* edit(const Key& key) {
        const auto found = entries.find(key);
        if (found == entries.end()) return nullptr;
        if (!keeping) return &found->second;
        const auto logged = lastLogged.find(key);
        if (logged == lastLogged.end() || logged->second < barrier) record(key, found->second);
        return &found->second;
    }
    // Adds `key` when it is absent; nothing is recorded for a key already there.
    void insert(const Key& key, Value value = Value()) {
        if (entries.count(key) == 0) set(key, std::move(value));
    }
    size_t erase(const Key& key) {
        const auto found = entries.find(key);
        if (found == entries.end()) return 0;
        record(key, std::move(found->second));
        entries.erase(found);
        return 1;
    }

    size_t mark() const {
        barrier = log.size();
        return log.size();
    }
    // Each key changed since `mark`: what it held at the mark and what it holds now (nothing when
    // absent).
    struct Change {
        std::optional<Value> before;
        std::optional<Value> now;
    };
    std::map<Key, Change> changesSince(size_t mark) const {
        std::map<Key, Change> changes;
        for (size_t i = mark; i < log.size(); ++i) {
            if (changes.count(log[i].key) != 0) continue;
            const auto found = entries.find(log[i].key);
            changes.emplace(log[i].key,
                            Change{log[i].before, found != entries.end() ? std::optional<Value>(found->second)
                                                                         : std::nullopt});
        }
        return changes;
    }
    // Takes every change since `mark` back.
    void rollback(size_t mark) {
        while (log.size() > mark) {
            Entry& entry = log.back();
            if (entry.before) {
                entries[entry.key] = std::move(*entry.before);
            } else {
                entries.erase(entry.key);
            }
            if (entry.previous) {
                lastLogged[entry.key] = *entry.previous;
            } else {
                lastLogged.erase(entry.key);
            }
            log.pop_back();
        }
        // The mark is the latest one still open.
        if (barrier > mark) barrier = mark;
    }
    // Whether changes are kept at all (they are unless turned off): a caller that knows no mark is open
    // turns it off, and a change then costs what it costs in a plain map. Turning it off forgets the
    // changes kept so far.
    void keepChanges(bool on) {
        keeping = on;
        if (!on) forgetChanges();
    }
    // Keeps the entries and forgets how they came about: no change made so far can be taken back.
    void forgetChanges() {
        log.clear();
        lastLogged.clear();
        barrier = 0;
    }
    void clear() {
        entries.clear();
        forgetChanges();
    }

private:
    struct Entry {
        Key key;
        std::optional<Value> before;
        std::optional<size_t> previous;  // where the key was kept before this entry
    };
    void record(const Key& key, std::optional<Value> before) {
        if (!keeping) return;
        const auto logged = lastLogged.find(key);
        std::optional<size_t> previous;
        if (logged != lastLogged.end()) previous = logged->second;
        log.push_back({key, std::move(before), previous});
        lastLogged[key] = log.size() - 1;
    }

    Entries entries;
    std::vector<Entry> log;
    // The latest entry of each key in the log, and the log's length at the latest mark: a key kept
    // at or after it need not be kept again before an edit.
    std::map<Key, size_t> lastLogged;
    mutable size_t barrier = 0;
    bool keeping = true;
};

// A value for a JournaledMap that serves as a set.
struct Present {};

}  // namespace qel
