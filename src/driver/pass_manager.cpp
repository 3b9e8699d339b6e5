/*
 * Keeps pass factories by name, each with an enabled flag. Every run builds fresh instances from
 * the enabled factories, orders them so that each pass follows the passes it names as
 * dependencies, and then calls initialize, execute and finalize on each in turn with the one
 * shared context. addPass can also adopt a ready-made instance, which is served through a
 * generated factory.
 */
#include "driver/pass_manager.h"

#include <unordered_set>

// The enum value indexes the table, so its order must follow DependType. A value cast from outside
// the range yields "Unknown". The result refers to a static string, so it stays valid after the
// call.
const std::string& DependTypeToString(DependType type) {
    static const std::vector<std::string> names = {"LexerPass",           "ParserPass",
                                                   "ASTToBytecodePass",   "BytecodePeepholePass",
                                                   "BytecodeFinalizePass", "ExportResultsPass"};
    static const std::string unknown = "Unknown";
    const auto index = static_cast<unsigned>(type);
    return index < names.size() ? names[index] : unknown;
}

PassManager::~PassManager() {
    config.clear();
    enabledPasses.clear();
    factories.clear();
    adoptedPasses.clear();
    passes.clear();
}

void PassManager::registerPass(const std::string& name, PassFactory factory) {
    // A duplicate name throws instead of silently replacing the earlier factory. A newly
    // registered pass starts out enabled.
    if (factories.count(name)) throw std::invalid_argument("Pass '" + name + "' already registered");
    factories.emplace(name, std::move(factory));
    enabledPasses[name] = true;
}

bool PassManager::enablePass(const std::string& name, bool enabled) {
    // An unknown name gets no entry, so isPassEnabled keeps returning false for it.
    if (!factories.count(name)) return false;
    enabledPasses[name] = enabled;
    return true;
}

bool PassManager::isPassEnabled(const std::string& name) const {
    auto it = enabledPasses.find(name);
    return it != enabledPasses.end() && it->second;
}

bool PassManager::isPassRegistered(const std::string& name) const { return factories.count(name) != 0; }

void PassManager::setConfig(const std::string& key, const std::string& value) { config[key] = value; }

std::string PassManager::getConfig(const std::string& key) const {
    auto it = config.find(key);
    return it == config.end() ? std::string() : it->second;
}

void PassManager::addPass(std::unique_ptr<Pass> pass) {
    if (!pass) return;
    const std::string name = pass->getName();
    // A name that already has a factory only swaps an instance currently held in `passes`. Since
    // run clears `passes` first, the swap does not carry over to the next run.
    if (factories.count(name)) {
        for (auto& existing : passes) {
            if (existing && existing->getName() == name) {
                existing = std::move(pass);
                return;
            }
        }
        return;  // no instance of that name to replace: the pass is dropped
    }
    // The adopted instance serves the next run once; later runs get nothing under this name
    // rather than a destroyed or shared instance.
    passes.push_back(std::move(pass));
    enabledPasses[name] = true;
    // The factory captures `this`. PassManager cannot be copied, so the pointer cannot end up
    // shared with a copy.
    factories.emplace(name, [this, name]() -> std::unique_ptr<Pass> {
        auto it = adoptedPasses.find(name);
        if (it == adoptedPasses.end()) return nullptr;
        auto adopted = std::move(it->second);
        adoptedPasses.erase(it);
        return adopted;
    });
    // The instance is parked in adoptedPasses, and the generated factory hands it out once. Later
    // calls return null.
    adoptedPasses[name] = std::move(passes.back());
    passes.pop_back();
}

void PassManager::run(PassContext& context) {
    // enabledPasses is unordered, so the collection order is unspecified, and only
    // resolveDependencies fixes the final order. A factory that returns null leaves a null slot,
    // which resolveDependencies drops.
    passes.clear();
    for (const auto& [name, enabled] : enabledPasses) {
        if (!enabled) continue;
        auto factory = factories.find(name);
        if (factory == factories.end()) continue;
        passes.push_back(factory->second());
    }
    resolveDependencies();
    for (auto& pass : passes) {
        if (!pass) continue;
        pass->initialize();
        pass->execute(context);
        pass->finalize();
    }
}

// Reorders `passes` into dependency order with a depth-first visit. For example, [Export→Parser,
// Parser→Lexer, Lexer] becomes Lexer, Parser, Export. A dependency that has a factory but no
// instance in this run (a disabled pass) is passed over silently. A dependency with no factory
// throws. A cycle throws when a name is reached again while it is still in progress: A→B→A fails
// on the second A.
void PassManager::resolveDependencies() {
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < passes.size(); ++i) {
        if (passes[i]) index[passes[i]->getName()] = i;
    }

    std::vector<std::unique_ptr<Pass>> result;
    std::unordered_set<std::string> inProgress;
    std::unordered_set<std::string> done;

    std::function<void(const std::string&)> visit = [&](const std::string& name) {
        if (inProgress.count(name)) throw std::runtime_error("Circular dependency detected involving pass: " + name);
        if (done.count(name)) return;
        done.insert(name);
        inProgress.insert(name);
        auto it = index.find(name);
        if (it != index.end() && passes[it->second]) {
            for (const auto& dep : passes[it->second]->getDependencies()) {
                if (!factories.count(dep)) throw std::runtime_error("Missing dependency: " + dep + " for pass: " + name);
                visit(dep);
            }
            bool present = false;
            for (const auto& p : result) {
                if (p && p->getName() == name) {
                    present = true;
                    break;
                }
            }
            // The slot is moved out and left null, which is why the lookup above also tests
            // passes[it->second].
            if (!present && passes[it->second]) result.push_back(std::move(passes[it->second]));
        }
        inProgress.erase(name);
    };

    for (size_t i = 0; i < passes.size(); ++i) {
        if (passes[i]) visit(passes[i]->getName());
    }
    // Null slots are not carried over, so after this point every entry in `passes` is a real pass
    // in run order.
    passes = std::move(result);
}
