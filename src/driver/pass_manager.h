/*
 * Context values are keyed by both name and stored type, so one key set with two different types
 * gives two separate entries, and a reader must name exactly the type that was stored. Passes
 * refer to one another only by the names in getName and getDependencies, and those names must
 * match registered factory names for the ordering to work.
 */
#pragma once
// The pass pipeline: abstract passes, the manager that instantiates, orders and runs them,
// and the typed key-value context through which passes hand on their results.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

class PassContext {
public:
    template <typename T>
    void set(const std::string& key, std::shared_ptr<T> value) {
        // Storing again under the same key and type replaces the earlier value and drops that
        // reference to it.
        data[Key(key, std::type_index(typeid(T)))] = std::move(value);
    }

    template <typename T>
    std::shared_ptr<T> get(const std::string& key) const {
        auto it = data.find(Key(key, std::type_index(typeid(T))));
        // A missing key, or one stored under another type, throws. A null shared_ptr that was
        // stored counts as present and comes back as null.
        if (it == data.end()) throw std::runtime_error("Data not found for key: " + key + " with specified type");
        // The cast is sound because the lookup key already carries typeid(T).
        return std::static_pointer_cast<T>(it->second);
    }

    template <typename T>
    bool contains(const std::string& key) const {
        return data.find(Key(key, std::type_index(typeid(T)))) != data.end();
    }

    // Lets go of a value no later pass needs; it is freed once no one else holds it.
    template <typename T>
    void erase(const std::string& key) {
        data.erase(Key(key, std::type_index(typeid(T))));
    }

private:
    using Key = std::pair<std::string, std::type_index>;
    struct PairHash {
        size_t operator()(const Key& k) const {
            // The type hash is shifted before the XOR, so a key and type whose hashes happen to
            // match do not cancel each other to zero.
            return std::hash<std::string>()(k.first) ^ (std::hash<std::type_index>()(k.second) << 1);
        }
    };
    struct PairEqual {
        bool operator()(const Key& a, const Key& b) const { return a.first == b.first && a.second == b.second; }
    };
    // shared_ptr<void> keeps the deleter of the original T, so erase and overwrite destroy each
    // value as its real type.
    std::unordered_map<Key, std::shared_ptr<void>, PairHash, PairEqual> data;
};

class Pass {
public:
    virtual ~Pass() = default;
    virtual void execute(PassContext& context) = 0;
    virtual std::string getName() const = 0;
    // These names are checked against registered factories, and a name with no factory fails the
    // run.
    virtual std::vector<std::string> getDependencies() const { return {}; }
    virtual void initialize() {}
    virtual void finalize() {}
};

// The numeric values index the name table in DependTypeToString, so adding or reordering entries
// here must be mirrored there.
enum class DependType { Lexer = 0, Parser, ASTToBytecode, BytecodePeephole, BytecodeFinalize, ExportResults };

const std::string& DependTypeToString(DependType type);

class PassManager {
public:
    using PassFactory = std::function<std::unique_ptr<Pass>()>;

    PassManager() = default;
    PassManager(const PassManager&) = delete;
    PassManager& operator=(const PassManager&) = delete;
    ~PassManager();

    void registerPass(const std::string& name, PassFactory factory);
    bool enablePass(const std::string& name, bool enabled);
    bool isPassEnabled(const std::string& name) const;
    bool isPassRegistered(const std::string& name) const;
    void setConfig(const std::string& key, const std::string& value);
    std::string getConfig(const std::string& key) const;
    void addPass(std::unique_ptr<Pass> pass);
    void run(PassContext& context);

private:
    void resolveDependencies();

    // This vector is rebuilt on every run and holds the passes in execution order once
    // dependencies are resolved.
    std::vector<std::unique_ptr<Pass>> passes;
    std::unordered_map<std::string, PassFactory> factories;
    std::unordered_map<std::string, bool> enabledPasses;
    std::unordered_map<std::string, std::string> config;
    // Ready-made passes handed over through addPass, each given out to exactly one run.
    std::unordered_map<std::string, std::unique_ptr<Pass>> adoptedPasses;
};
