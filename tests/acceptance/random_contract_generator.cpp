// The generator of random contracts. It keeps, beside the program it writes, what the ownership rules
// know of every variable: which leaves still hold a value that may be moved, which may only be cloned
// (a branch that must leave the stack as the other does, a loop body run more than once), and which
// locals are compile-time values read any number of times.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "acceptance/random_contract.h"

namespace randomcontract {

namespace {

enum class LeafState { Available, Consumed, Locked };

struct Var {
    TypeRef type;
    // Read as a constant any number of times: declared with a literal and given only compile-time
    // values since, or (a stack variable) given one.
    bool isConst = false;
    int64_t literal = 0;   // an int isConst's value
    // A stack value again because the branches of an if gave it two different constants: read once.
    bool fromDifferentConstants = false;
    // An isConst whose constant a branch wrote into the slot the variable had, which stays there.
    bool constantInSlot = false;
    bool fromLiteral = false;  // declared with a literal
    std::set<std::string> compileTime;  // leaves whose value folding makes a compile-time value
    // Leaves written with a constant the compiler knows while compiling (a literal, a compile-time local
    // or another such leaf): read as that constant any number of times, never moved.
    std::set<std::string> known;
    std::set<std::string> renamedOut;   // leaves whose slot a plain `x = p.y` handed to another name
    bool stale = false;  // moved to the ownership rules, but its old slot may still be on the stack
    bool wholeMoved = false;  // moved as a whole (to a helper, into a part) and not written whole since
    std::map<std::string, LeafState> leaves;  // by source suffix: "" for a scalar, ".x", "[1].y"
    int depth = 0;
    int version = 0;
};

using Env = std::map<std::string, Var>;

struct HelperSig {
    std::string name;
    std::vector<TypeRef> params;
    int results = 0;
    std::vector<bool> compileTime;  // per kept value
};

// An array whose elements a loop body reads by the loop variable: root, steps before the index, and
// the field read after it (for a struct array).
struct Indexed {
    std::string root;
    std::vector<Step> before;
    std::string after;
    bool used = false;
};

ExprPtr make(Expr::Kind kind) {
    auto e = std::make_shared<Expr>();
    e->kind = kind;
    return e;
}
ExprPtr lit(int64_t n) {
    auto e = make(Expr::Kind::Number);
    e->number = n;
    return e;
}
ExprPtr binary(const std::string& op, ExprPtr l, ExprPtr r) {
    auto e = make(Expr::Kind::Binary);
    e->op = op;
    e->args = {std::move(l), std::move(r)};
    return e;
}
ExprPtr callOf(const std::string& name, std::vector<ExprPtr> args) {
    auto e = make(Expr::Kind::Call);
    e->op = name;
    e->args = std::move(args);
    return e;
}
StmtPtr stmt(Stmt::Kind kind) {
    auto s = std::make_shared<Stmt>();
    s->kind = kind;
    return s;
}

// ".x[1].y" as steps.
std::vector<Step> stepsOf(const std::string& suffix) {
    std::vector<Step> steps;
    size_t at = 0;
    while (at < suffix.size()) {
        Step step;
        if (suffix[at] == '.') {
            size_t end = at + 1;
            while (end < suffix.size() && suffix[end] != '.' && suffix[end] != '[') ++end;
            step.isField = true;
            step.field = suffix.substr(at + 1, end - at - 1);
            at = end;
        } else {
            const size_t close = suffix.find(']', at);
            step.index = std::stoi(suffix.substr(at + 1, close - at - 1));
            at = close + 1;
        }
        steps.push_back(step);
    }
    return steps;
}

Path pathOf(const std::string& root, const std::string& suffix) {
    Path p;
    p.root = root;
    p.steps = stepsOf(suffix);
    return p;
}

// The element of `root` that a loop variable chooses.
Path elementAt(const std::string& root, const std::string& indexVariable) {
    Path p;
    p.root = root;
    Step step;
    step.indexVariable = indexVariable;
    p.steps = {step};
    return p;
}

class Gen {
public:
    Gen(uint64_t seed, const Families& families)
        : rng(seed),
          sigRng(seed ^ 0x6d756c74697369ULL),
          fam(families),
          T(Types::get()),
          rereadRng(seed ^ 0x7265726561645fULL),
          chosenRng(seed ^ 0x5deece66dULL),
          decidedRng(seed ^ 0x64656369646564ULL),
          twoValuesRng(seed ^ 0x74776f76616cULL) {}

    Program program;
    std::map<int, std::pair<HoleKind, bool>> holeKinds;  // hole -> (kind, bytes)
    // Per MultiSig call, the parameter leaves of its signatures and of its keys in the order the call
    // takes them; and the parameters they belong to, whose values the spends make apart.
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> signatureSets;
    std::set<std::string> signatureParams;
    // The program holds numbers near the 64-bit edges on purpose: only values beyond them are unusable.
    bool wideNumbers = false;

    void run() {
        if (fam.helpers || fam.helperPairs) {
            const int count = pick(3);
            for (int k = 0; k < count; ++k) genHelper(k);
        }
        if (fam.endingHelpers) {
            const int count = pick(3);
            for (int k = 0; k < count; ++k) genEndingHelper(k);
        }
        genMain();
        std::set<std::string> used;
        collectStructs(program.main.params, used);
        for (const auto& h : program.helpers) collectStructs(h.params, used);
        for (const auto& name : declaredStructs) used.insert(name);
        for (const auto& t : {T.P, T.Q, T.R}) {
            if (used.count(t->name)) program.structs.push_back(t);
        }
    }

private:
    std::mt19937_64 rng;
    // The multi-signature calls draw from a generator of their own: a program without them is exactly the
    // one the other families make.
    std::mt19937_64 sigRng;
    Families fam;
    const Types& T;
    Env env;
    int depth = 0;
    int ifDepth = 0;
    int neutralFrames = 0;
    int holes = 0;
    int counter = 0;
    std::vector<HelperSig> sigs;
    std::vector<HelperSig> endingSigs;  // helpers whose bodies always end the script
    bool inHelper = false;
    bool inLoop = false;
    std::string loopVar;
    std::vector<int64_t> loopValues;
    std::vector<Indexed> indexable;
    std::vector<bool> newNamesInBlock;  // per open branch body: a declaration or a kept Size came first
    bool lastBodyGaveNames = false;
    std::set<std::string> declaredStructs;

    // ---- random helpers ----
    int pick(int n) { return n <= 1 ? 0 : static_cast<int>(rng() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    int64_t between(int64_t lo, int64_t hi) { return lo + pick(static_cast<int>(hi - lo + 1)); }
    template <typename T_>
    const T_& oneOf(const std::vector<T_>& v) {
        return v[static_cast<size_t>(pick(static_cast<int>(v.size())))];
    }
    std::string fresh(const std::string& stem) { return stem + std::to_string(counter++); }

    void collectStructs(const std::vector<std::pair<std::string, TypeRef>>& params, std::set<std::string>& used) {
        for (const auto& [name, t] : params) {
            TypeRef base = t->kind == Type::Kind::Array ? t->element : t;
            if (base->kind == Type::Kind::Struct) {
                used.insert(base->name);
                for (const auto& f : base->fields) {
                    if (f.second->kind == Type::Kind::Struct) used.insert(f.second->name);
                }
            }
        }
    }

    // ---- the variable table ----
    Var& declare(const std::string& name, const TypeRef& t, bool isConst = false) {
        Var v;
        v.type = t;
        v.isConst = isConst;
        v.fromLiteral = isConst;
        v.depth = depth;
        for (const auto& leaf : leavesOf("", t)) v.leaves[leaf.source] = LeafState::Available;
        env[name] = v;
        return env[name];
    }

    TypeRef leafType(const Var& v, const std::string& suffix) const {
        for (const auto& leaf : leavesOf("", v.type)) {
            if (leaf.source == suffix) return leaf.type;
        }
        return nullptr;
    }

    // Leaves that may be moved now: (variable, suffix).
    std::vector<std::pair<std::string, std::string>> movable(Type::Kind kind) const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [name, v] : env) {
            if (v.isConst) continue;
            for (const auto& [suffix, state] : v.leaves) {
                if (state == LeafState::Available && leafType(v, suffix)->kind == kind) out.push_back({name, suffix});
            }
        }
        return out;
    }

    // Leaves that may be cloned (on the stack, not moved yet): (variable, suffix).
    std::vector<std::pair<std::string, std::string>> clonable(Type::Kind kind) const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [name, v] : env) {
            if (v.isConst || name == loopVar) continue;
            for (const auto& [suffix, state] : v.leaves) {
                if (v.compileTime.count(suffix) && !fam.cloneOfCompileTimeValues) continue;
                if (v.wholeMoved && !suffix.empty() && !fam.fieldCloneAfterWholeMove) continue;
                if (state != LeafState::Consumed && leafType(v, suffix)->kind == kind) out.push_back({name, suffix});
            }
        }
        return out;
    }

    std::vector<std::string> constants() const {
        std::vector<std::string> out;
        for (const auto& [name, v] : env) {
            if (v.isConst && v.type->kind == Type::Kind::Int && v.leaves.at("") != LeafState::Consumed) out.push_back(name);
        }
        return out;
    }

    bool wholeMovable(const Var& v) const {
        if (v.isConst) return false;
        for (const auto& [suffix, state] : v.leaves) {
            if (state != LeafState::Available) return false;
        }
        return true;
    }
    bool assignable(const Var& v) const {
        for (const auto& [suffix, state] : v.leaves) {
            if (state == LeafState::Locked) return false;
        }
        return true;
    }

    void consumeWhole(Var& v) {
        for (auto& [suffix, state] : v.leaves) state = LeafState::Consumed;
        v.known.clear();
    }

    // Locks every leaf that may be moved; gives what it locked.
    std::vector<std::pair<std::string, std::string>> lockAll() {
        std::vector<std::pair<std::string, std::string>> locked;
        for (auto& [name, v] : env) {
            for (auto& [suffix, state] : v.leaves) {
                if (state == LeafState::Available && !v.isConst) {
                    state = LeafState::Locked;
                    locked.push_back({name, suffix});
                }
            }
        }
        return locked;
    }
    void unlock(const std::vector<std::pair<std::string, std::string>>& locked) {
        for (const auto& [name, suffix] : locked) {
            auto found = env.find(name);
            if (found != env.end() && found->second.leaves[suffix] == LeafState::Locked) {
                found->second.leaves[suffix] = LeafState::Available;
            }
        }
    }

    // An expression folding turns into a literal: literals, compile-time values and operators on them.
    bool constantExpr(const ExprPtr& e) const {
        switch (e->kind) {
            case Expr::Kind::Number:
            case Expr::Kind::Hex: return true;
            case Expr::Kind::Read:
            case Expr::Kind::Clone: {
                if (e->path.root == loopVar) return true;
                const auto found = env.find(e->path.root);
                if (found == env.end()) return false;
                std::string suffix = e->path.text().substr(e->path.root.size());
                return found->second.isConst || found->second.compileTime.count(suffix) > 0;
            }
            case Expr::Kind::Binary:
            case Expr::Kind::Negate:
                for (const auto& a : e->args) {
                    if (!constantExpr(a)) return false;
                }
                return true;
            default: return false;
        }
    }

    // A value code generation holds as a constant when it is written: a literal (negated too), a local
    // declared with a literal and given only literals since, the loop variable, or a leaf known so.
    // An operator over such values is computed by the script (folding reads no fields), so it is none.
    bool knownValueExpr(const ExprPtr& e) const {
        switch (e->kind) {
            case Expr::Kind::Number: return e->hole < 0;
            case Expr::Kind::Negate: return e->args[0]->kind == Expr::Kind::Number && e->args[0]->hole < 0;
            case Expr::Kind::Read: {
                if (e->path.root == loopVar) return e->path.steps.empty();
                const auto found = env.find(e->path.root);
                if (found == env.end()) return false;
                const std::string suffix = e->path.text().substr(e->path.root.size());
                if (suffix.empty()) return found->second.isConst;
                return found->second.known.count(suffix) > 0;
            }
            default: return false;
        }
    }

    // The number an operator over number literals folds to; none when a variable is read (the script
    // computes that) or a division is by zero.
    static std::optional<int64_t> literalArithmetic(const ExprPtr& e) {
        if (e->kind == Expr::Kind::Number) return e->hole < 0 ? std::optional<int64_t>(e->number) : std::nullopt;
        // Folding never wraps: a value beyond 64 bits is no constant (the compiler refuses it).
        int64_t out = 0;
        if (e->kind == Expr::Kind::Negate) {
            const auto operand = literalArithmetic(e->args[0]);
            if (!operand || __builtin_sub_overflow(int64_t{0}, *operand, &out)) return std::nullopt;
            return out;
        }
        if (e->kind != Expr::Kind::Binary) return std::nullopt;
        const auto l = literalArithmetic(e->args[0]);
        const auto r = literalArithmetic(e->args[1]);
        if (!l || !r) return std::nullopt;
        const int64_t a = *l, b = *r;
        if (e->op == "+") return __builtin_add_overflow(a, b, &out) ? std::nullopt : std::optional<int64_t>(out);
        if (e->op == "-") return __builtin_sub_overflow(a, b, &out) ? std::nullopt : std::optional<int64_t>(out);
        if (e->op == "*") return __builtin_mul_overflow(a, b, &out) ? std::nullopt : std::optional<int64_t>(out);
        if (e->op == "/") {
            if (b == 0 || (b == -1 && a == std::numeric_limits<int64_t>::min())) return std::nullopt;
            return a / b;
        }
        if (e->op == "<") return a < b;
        if (e->op == ">") return a > b;
        if (e->op == "<=") return a <= b;
        if (e->op == ">=") return a >= b;
        if (e->op == "==") return a == b;
        if (e->op == "!=") return a != b;
        return std::nullopt;
    }

    // The constant a variable given `e` holds while compiling: literal arithmetic, or the literal of an
    // int local read whole that holds one.
    std::optional<int64_t> compileTimeNumber(const ExprPtr& e) const {
        if (const auto n = literalArithmetic(e)) return n;
        if (e->kind != Expr::Kind::Read || !e->path.steps.empty() || e->path.root == loopVar) return std::nullopt;
        const auto found = env.find(e->path.root);
        if (found == env.end() || !found->second.isConst || found->second.type->kind != Type::Kind::Int) return std::nullopt;
        return found->second.literal;
    }

    // Whether a constant written into `name` now stays in a slot of its own: inside a branch below the
    // variable's own block, when it has one (on the stack, no value folding may make a constant, or
    // already holding a constant so).
    bool constantGoesIntoSlot(const std::string& name) const {
        const Var& v = env.at(name);
        if (depth <= v.depth) return false;
        if (v.isConst) return v.constantInSlot;
        return !v.compileTime.count("") && !v.stale && v.leaves.at("") != LeafState::Consumed;
    }

    // Leaves known as constants that may be read now, as often as wanted.
    std::vector<std::pair<std::string, std::string>> knownLeaves() const {
        std::vector<std::pair<std::string, std::string>> out;
        if (!fam.knownFieldsReadOften) return out;
        for (const auto& [name, v] : env) {
            if (v.isConst || v.wholeMoved) continue;
            for (const auto& suffix : v.known) {
                const auto state = v.leaves.find(suffix);
                if (state != v.leaves.end() && state->second != LeafState::Consumed &&
                    leafType(v, suffix)->kind == Type::Kind::Int) {
                    out.push_back({name, suffix});
                }
            }
        }
        return out;
    }

    // Records whether the leaf `suffix` of `name` now holds a compile-time value.
    void markCompileTime(const std::string& name, const std::string& suffix, bool constant) {
        auto& set = env[name].compileTime;
        if (constant) {
            set.insert(suffix);
        } else {
            set.erase(suffix);
        }
    }

    // After a list is stored into `suffix` of `name`: entry i is leaf i.
    void markEntries(const std::string& name, const std::string& suffix, const TypeRef& t,
                     const std::vector<ExprPtr>& entries, const std::vector<bool>& constant) {
        const auto leaves = leavesOf(suffix, t);
        for (size_t i = 0; i < leaves.size() && i < entries.size(); ++i) markCompileTime(name, leaves[i].source, constant[i]);
    }
    std::vector<bool> constantsOf(const std::vector<ExprPtr>& entries) const {
        std::vector<bool> out;
        for (const auto& e : entries) out.push_back(constantExpr(e));
        return out;
    }

    // ---- expressions ----
    // Values the public function's top level moved and never wrote again.
    std::vector<std::pair<std::string, std::string>> moved;
    void noteMoved(const std::string& name, const std::string& suffix) {
        if (depth == 0 && !inHelper && !inLoop) moved.push_back({name, suffix});
    }

    // A part read into an existing name, field or element is copied there when the target holds a stack
    // value of its own (which can depend on what both paths of an earlier if left), so it is not counted
    // among the parts the top level surely moved away.
    void keepCopiedPart(const ExprPtr& value) {
        if (value->kind != Expr::Kind::Read || value->path.steps.empty()) return;
        const std::string text = value->path.text();
        moved.erase(std::remove_if(moved.begin(), moved.end(),
                                   [&](const auto& m) { return pathOf(m.first, m.second).text() == text; }),
                    moved.end());
    }

    ExprPtr readLeaf(const std::string& name, const std::string& suffix) {
        env[name].leaves[suffix] = LeafState::Consumed;
        noteMoved(name, suffix);
        auto e = make(Expr::Kind::Read);
        e->path = pathOf(name, suffix);
        return e;
    }
    ExprPtr readWhole(const std::string& name) {
        consumeWhole(env[name]);
        env[name].wholeMoved = true;
        for (const auto& [suffix, state] : env[name].leaves) noteMoved(name, suffix);
        auto e = make(Expr::Kind::Read);
        e->path.root = name;
        return e;
    }
    ExprPtr cloneOf(const std::pair<std::string, std::string>& leaf) {
        auto e = make(Expr::Kind::Clone);
        e->path = pathOf(leaf.first, leaf.second);
        return e;
    }
    ExprPtr hole(bool bytes, HoleKind kind) {
        auto e = make(bytes ? Expr::Kind::Hex : Expr::Kind::Number);
        e->hole = holes++;
        e->holeKind = kind;
        holeKinds[e->hole] = {kind, bytes};
        return e;
    }
    Bytes randomBytes(int lo, int hi) {
        Bytes b(static_cast<size_t>(between(lo, hi)));
        for (auto& x : b) x = static_cast<uint8_t>(pick(256));
        return b;
    }

    using Option = std::pair<int, std::function<ExprPtr()>>;

    ExprPtr choose(std::vector<Option>& options) {
        int total = 0;
        for (const auto& o : options) total += o.first;
        int at = pick(total);
        for (auto& o : options) {
            if (at < o.first) return o.second();
            at -= o.first;
        }
        return options.back().second();
    }

    // A divisor that folding can never turn into a literal zero: a literal, or a read of a stack value.
    ExprPtr divisor() {
        std::vector<std::pair<std::string, std::string>> movables, clones;
        for (const auto& m : movable(Type::Kind::Int)) {
            if (!env[m.first].compileTime.count(m.second)) movables.push_back(m);
        }
        for (const auto& c : clonable(Type::Kind::Int)) {
            if (!env[c.first].compileTime.count(c.second)) clones.push_back(c);
        }
        const int r = pick(10);
        if (r < 3 && !movables.empty()) {
            const auto& [name, suffix] = oneOf(movables);
            return readLeaf(name, suffix);
        }
        if (r < 5 && !clones.empty()) return cloneOf(oneOf(clones));
        return lit(between(1, 5));
    }

    ExprPtr genInt(int d) {
        std::vector<Option> options;
        options.push_back({2, [&] { return lit(chance(80) ? between(0, 16) : between(17, 120)); }});
        std::vector<std::pair<std::string, std::string>> movables;
        for (const auto& m : movable(Type::Kind::Int)) {
            // A known leaf is read as its constant: it stays, and is read by the option below.
            if (!fam.knownFieldsReadOften || !env[m.first].known.count(m.second)) movables.push_back(m);
        }
        const auto knowns = knownLeaves();
        if (!knowns.empty()) {
            options.push_back({6, [&, knowns] {
                                   const auto& [name, suffix] = oneOf(knowns);
                                   auto e = make(Expr::Kind::Read);
                                   e->path = pathOf(name, suffix);
                                   return e;
                               }});
        }
        if (!movables.empty()) {
            options.push_back({8, [&, movables] {
                                   const auto& [name, suffix] = oneOf(movables);
                                   return readLeaf(name, suffix);
                               }});
        }
        const auto clones = clonable(Type::Kind::Int);
        if (!clones.empty()) options.push_back({3, [&, clones] { return cloneOf(oneOf(clones)); }});
        const auto consts = constants();
        if (!consts.empty()) {
            options.push_back({3, [&, consts] {
                                   auto e = make(Expr::Kind::Read);
                                   e->path.root = oneOf(consts);
                                   return e;
                               }});
        }
        if (inLoop) {
            options.push_back({3, [&] {
                                   auto e = make(Expr::Kind::Read);
                                   e->path.root = loopVar;
                                   return e;
                               }});
            for (auto& ix : indexable) {
                if (ix.used) continue;
                options.push_back({8, [&ix, this] {
                                       ix.used = true;
                                       auto e = make(Expr::Kind::Read);
                                       e->path.root = ix.root;
                                       e->path.steps = ix.before;
                                       Step index;
                                       index.indexVariable = loopVar;
                                       e->path.steps.push_back(index);
                                       if (!ix.after.empty()) {
                                           Step field;
                                           field.isField = true;
                                           field.field = ix.after;
                                           e->path.steps.push_back(field);
                                       }
                                       return e;
                                   }});
            }
        }
        if (d > 0) {
            options.push_back({10, [&] {
                                   static const std::vector<std::string> ops = {"+", "+", "-", "-", "*", "/"};
                                   const std::string op = oneOf(ops);
                                   auto left = genInt(d - 1);
                                   if (op == "/") return binary(op, left, divisor());
                                   if (op == "*") return binary(op, left, chance(60) ? lit(between(0, 4)) : genInt(0));
                                   return binary(op, left, genInt(d - 1));
                               }});
            options.push_back({1, [&] {
                                   static const std::vector<std::string> ops = {"<", ">", "<=", ">=", "==", "!="};
                                   const std::string op = oneOf(ops);
                                   auto left = genInt(d - 1);  // operands in source order
                                   return binary(op, left, genInt(d - 1));
                               }});
            options.push_back({1, [&] {
                                   auto e = make(Expr::Kind::Negate);
                                   e->args = {genInt(d - 1)};
                                   return e;
                               }});
            options.push_back({3, [&] {
                                   const int which = pick(4);
                                   if (which == 0) return callOf("Min", {genInt(d - 1), genInt(d - 1)});
                                   if (which == 1) return callOf("Max", {genInt(d - 1), genInt(d - 1)});
                                   if (which == 2) return callOf("Mod", {genInt(d - 1), divisor()});
                                   const int64_t lo = between(-5, 10);
                                   return callOf("Within", {genInt(d - 1), lit(lo), lit(lo + between(1, 20))});
                               }});
        }
        if (fam.bytes && !inLoop) {
            // Size keeps its argument on the stack; only a value of this block may be measured, so that
            // a branch never leaves a value the other branch moved.
            std::vector<std::string> sized;
            for (const auto& [name, v] : env) {
                if (v.type->kind == Type::Kind::Bytes && !v.isConst && v.depth == depth &&
                    v.leaves.at("") == LeafState::Available && (!v.compileTime.count("") || fam.cloneOfCompileTimeValues)) {
                    sized.push_back(name);
                }
            }
            if (!sized.empty()) {
                options.push_back({2, [&, sized] {
                                       if (!newNamesInBlock.empty()) newNamesInBlock.back() = true;
                                       const std::string measured = oneOf(sized);
                                       env[measured].stale = true;
                                       return callOf("Size", {readWhole(measured)});
                                   }});
            }
        }
        return choose(options);
    }

    ExprPtr genBytes(int d) {
        std::vector<Option> options;
        options.push_back({2, [&] {
                               auto e = make(Expr::Kind::Hex);
                               e->hex = randomBytes(1, 3);
                               return e;
                           }});
        const auto movables = movable(Type::Kind::Bytes);
        if (!movables.empty()) {
            options.push_back({8, [&, movables] {
                                   const auto& [name, suffix] = oneOf(movables);
                                   return readLeaf(name, suffix);
                               }});
        }
        const auto clones = clonable(Type::Kind::Bytes);
        if (!clones.empty()) options.push_back({3, [&, clones] { return cloneOf(oneOf(clones)); }});
        if (d > 0) {
            options.push_back({4, [&] { return callOf("Cat", {genBytes(d - 1), genBytes(d - 1)}); }});
            options.push_back({2, [&] { return callOf("Sha256", {genBytes(d - 1)}); }});
        }
        return choose(options);
    }

    bool hasBytes() const {
        return !movable(Type::Kind::Bytes).empty() || !clonable(Type::Kind::Bytes).empty();
    }

    // A value that makes a spend accept or refuse.
    ExprPtr genFinal() {
        if (fam.bytes && hasBytes() && chance(25)) return binary("==", genBytes(1), hole(true, HoleKind::Equal));
        const int r = pick(10);
        if (r < 4) return binary("==", genInt(2), hole(false, HoleKind::Equal));
        if (r < 6) return binary(">=", genInt(2), hole(false, HoleKind::AtLeast));
        if (r < 7) return binary("<=", genInt(2), hole(false, HoleKind::AtMost));
        return genInt(2);
    }

    StmtPtr verify() {
        auto s = stmt(Stmt::Kind::Verify);
        if (fam.bytes && hasBytes() && chance(25)) {
            s->function = "Require";
            s->left = genBytes(1);
            s->right = hole(true, HoleKind::Equal);
            return s;
        }
        s->function = "NumEqualVerify";
        if (chance(70)) {
            s->left = genInt(2);
            s->right = hole(false, HoleKind::Equal);
        } else {
            s->left = binary(chance(50) ? "<=" : ">=", genInt(2), nullptr);
            s->left->args[1] = hole(false, s->left->op == "<=" ? HoleKind::AtMost : HoleKind::AtLeast);
            s->right = lit(1);
        }
        return s;
    }

    // ---- declarations and assignments ----
    StmtPtr declareScalar() {
        auto s = stmt(Stmt::Kind::Declare);
        s->name = fresh("v");
        if (fam.literalLocals && chance(25)) {
            const int64_t n = between(0, 12);
            s->typeText = "int";
            s->value = lit(n);
            declare(s->name, T.integer, true).literal = n;
            return s;
        }
        if (fam.bytes && hasBytes() && chance(25)) {
            s->typeText = "auto";
            s->value = genBytes(1);
            if (s->value->kind == Expr::Kind::Hex) {
                declare(s->name, T.bytes, true);
                return s;
            }
            if (!fam.renameInBranch && depth > 0 && s->value->kind == Expr::Kind::Read) {
                s->value = callOf("Cat", {s->value, make(Expr::Kind::Hex)});
                s->value->args[1]->hex = randomBytes(1, 2);
            }
            const bool constant = constantExpr(s->value);
            declare(s->name, T.bytes);
            markCompileTime(s->name, "", constant);
            return s;
        }
        s->value = unlessRenameInBranch(genInt(2));
        if (s->value->kind == Expr::Kind::Number) {
            // A literal initialiser makes a compile-time local, read any number of times.
            s->typeText = chance(50) ? "int" : "auto";
            declare(s->name, T.integer, true).literal = s->value->number;
            return s;
        }
        if (fam.stackVariableGivenConstant) {
            // So does arithmetic over literals, which folding makes a literal.
            if (const auto folded = literalArithmetic(s->value)) {
                s->typeText = chance(50) ? "int" : "auto";
                declare(s->name, T.integer, true).literal = *folded;
                return s;
            }
            // And a compile-time local's name: the new local is that constant too.
            if (s->value->kind == Expr::Kind::Read && s->value->path.steps.empty()) {
                const auto source = env.find(s->value->path.root);
                if (source != env.end() && source->second.isConst && source->second.type->kind == Type::Kind::Int &&
                    source->second.leaves.at("") != LeafState::Consumed) {
                    const int64_t n = source->second.literal;
                    s->typeText = "auto";
                    declare(s->name, T.integer, true).literal = n;
                    return s;
                }
            }
        }
        // A typed declaration takes only an operator result or a literal.
        const bool arithmetic = s->value->kind == Expr::Kind::Binary &&
                                std::string("+-*/").find(s->value->op) != std::string::npos;
        s->typeText = arithmetic && chance(50) ? "int" : "auto";
        const bool constant = constantExpr(s->value);
        declare(s->name, T.integer);
        markCompileTime(s->name, "", constant);
        return s;
    }

    std::vector<ExprPtr> entriesFor(const TypeRef& t) {
        std::vector<ExprPtr> entries;
        for (size_t i = 0; i < leavesOf("", t).size(); ++i) entries.push_back(unlessRenameInBranch(genInt(1)));
        return entries;
    }

    StmtPtr declareComposite() {
        std::vector<TypeRef> kinds;
        if (fam.structs) kinds.push_back(T.P);
        if (fam.structs && fam.nestedStructs) kinds.push_back(T.Q);
        if (fam.arrays) {
            kinds.push_back(T.ints2);
            kinds.push_back(T.ints3);
        }
        if (kinds.empty()) return nullptr;
        const TypeRef t = oneOf(kinds);
        auto s = stmt(Stmt::Kind::Declare);
        s->name = fresh(t->kind == Type::Kind::Array ? "ys" : "s");
        s->typeText = t->text();
        s->value = make(t->kind == Type::Kind::Array ? Expr::Kind::Array : Expr::Kind::List);
        s->value->args = entriesFor(t);
        if (t->kind == Type::Kind::Struct) declaredStructs.insert(t->name);
        if (t == T.Q) declaredStructs.insert("P");
        const std::vector<bool> constant = constantsOf(s->value->args);
        std::vector<bool> known;
        for (const auto& e : s->value->args) known.push_back(fam.knownFieldsReadOften && knownValueExpr(e));
        declare(s->name, t);
        markEntries(s->name, "", t, s->value->args, constant);
        const auto leaves = leavesOf("", t);
        for (size_t i = 0; i < leaves.size() && i < known.size(); ++i) {
            if (known[i]) env[s->name].known.insert(leaves[i].source);
        }
        staleEntries(s->value->args);
        return s;
    }

    // Entries of a list stored into the part `suffix` of `name`, in flattened order. Without
    // self-referencing lists, entry i reads only leaves of the target that no earlier entry wrote.
    std::vector<ExprPtr> entriesInto(const std::string& name, const std::string& suffix, const TypeRef& t) {
        std::vector<std::string> own;
        for (const auto& leaf : leavesOf(suffix, t)) own.push_back(leaf.source);
        std::vector<ExprPtr> entries;
        Var& target = env[name];
        bool allAvailable = true;
        for (const auto& leaf : own) allAvailable = allAvailable && target.leaves[leaf] == LeafState::Available;
        if (fam.selfReferencingLists && allAvailable && own.size() > 1 && chance(50)) {
            // A permutation of the target's own values, one of them perhaps computed or replaced.
            std::vector<size_t> order(own.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), rng);
            const int changed = pick(static_cast<int>(own.size()) + 1);
            for (size_t i = 0; i < own.size(); ++i) {
                if (static_cast<int>(i) == changed && chance(50)) {
                    entries.push_back(lit(between(0, 9)));
                    continue;
                }
                ExprPtr read = readLeaf(name, own[order[i]]);
                if (static_cast<int>(i) == changed) read = binary("+", read, lit(between(1, 5)));
                entries.push_back(read);
            }
            return entries;
        }
        std::vector<std::pair<std::string, LeafState>> saved;
        for (const auto& leaf : own) saved.push_back({leaf, target.leaves[leaf]});
        for (size_t i = 0; i < own.size(); ++i) {
            // An earlier entry wrote this leaf: without self-reference it is neither read nor cloned.
            if (!fam.selfReferencingLists && i > 0) env[name].leaves[own[i - 1]] = LeafState::Consumed;
            entries.push_back(unlessRenameInBranch(genInt(1)));
            // An entry read from a part may be copied into a leaf that keeps its slot.
            keepCopiedPart(entries.back());
        }
        return entries;
    }

    // A plain variable as a list entry is copied into its leaf: its old slot stays.
    void staleEntries(const std::vector<ExprPtr>& entries) {
        for (const auto& e : entries) {
            if (e->kind == Expr::Kind::Read && e->path.steps.empty()) {
                auto found = env.find(e->path.root);
                if (found != env.end()) found->second.stale = true;
            }
        }
    }

    void written(const std::string& name, const std::string& suffix) {
        moved.erase(std::remove_if(moved.begin(), moved.end(),
                                   [&](const auto& m) {
                                       return m.first == name && m.second.compare(0, suffix.size(), suffix) == 0;
                                   }),
                    moved.end());
        Var& v = env[name];
        for (auto& [leaf, state] : v.leaves) {
            if (leaf.compare(0, suffix.size(), suffix) == 0) state = LeafState::Available;
        }
        for (auto it = v.known.begin(); it != v.known.end();) {
            it = it->compare(0, suffix.size(), suffix) == 0 ? v.known.erase(it) : std::next(it);
        }
        // A write of one part leaves the other parts' stale slots where they are.
        if (depth == 0 && suffix.empty()) v.stale = false;
        if (suffix.empty()) {
            v.wholeMoved = false;
            v.fromDifferentConstants = false;
        }
        ++v.version;
    }

    StmtPtr assign() {
        std::vector<std::string> targets;
        for (const auto& [name, v] : env) {
            if (depth > 0 && v.stale && !fam.branchWriteOfMovedVariable) continue;
            if (name != loopVar && assignable(v) && (v.type->kind != Type::Kind::Bytes)) targets.push_back(name);
        }
        if (targets.empty()) return nullptr;
        const std::string name = oneOf(targets);
        const TypeRef t = env[name].type;
        auto s = stmt(Stmt::Kind::Assign);
        s->target.root = name;
        if (t->kind == Type::Kind::Int) {
            if (!writable(name, "")) return nullptr;
            const Var& w = env[name];
            if (w.fromLiteral && !w.isConst && w.leaves.at("") == LeafState::Consumed && !fam.literalLocalRewriteAfterMove) {
                return nullptr;
            }
            Var& v = env[name];
            if (v.isConst && chance(30)) {
                const int64_t n = between(0, 12);
                s->value = lit(n);
                v.constantInSlot = constantGoesIntoSlot(name);
                // The literal it already holds changes nothing: the branches of an if still agree on it.
                if (n != v.literal) {
                    v.literal = n;
                    ++v.version;
                }
                return s;
            }
            s->value = unlessRenameInBranch(genInt(2));
            if (s->value->kind == Expr::Kind::Read && s->value->path.text() == name) {
                s->value = binary("+", s->value, lit(between(1, 5)));  // `x = x` is refused
            }
            keepCopiedPart(s->value);
            const bool intoSlot = constantGoesIntoSlot(name);
            // `x = y` copies y into x's slot when x has one: y's old slot stays.
            if (s->value->kind == Expr::Kind::Read && s->value->path.steps.empty()) env[s->value->path.root].stale = true;
            markCompileTime(name, "", constantExpr(s->value));
            noteRename(s->value);
            Var& after = env[name];
            // A local declared with a literal stays one when it is given a literal or another such
            // local: both are values the compiler holds as it compiles, never a stack value.
            const auto& value = s->value;
            const bool literal = value->kind == Expr::Kind::Number ||
                                 (value->kind == Expr::Kind::Negate && value->args[0]->kind == Expr::Kind::Number);
            const bool constantLocal = value->kind == Expr::Kind::Read && value->path.steps.empty() &&
                                       env.count(value->path.root) && env.at(value->path.root).isConst;
            const std::optional<int64_t> constant = compileTimeNumber(value);
            if (fam.stackVariableGivenConstant) {
                // Any compile-time value (literal arithmetic too) makes a stack variable that constant.
                after.isConst = constant.has_value() && (after.isConst || !inHelper);
            } else {
                after.isConst = after.isConst && (literal || constantLocal);
            }
            if (after.isConst && constant) after.literal = *constant;
            after.constantInSlot = after.isConst && intoSlot;
            written(name, "");
            return s;
        }
        // A composite: one leaf, a whole part, or the whole value.
        const auto leaves = leavesOf("", t);
        const int r = pick(10);
        if (r < 5) {
            const auto& leaf = oneOf(leaves);
            if (!writable(name, leaf.source)) return nullptr;
            s->target = pathOf(name, leaf.source);
            s->value = unlessRenameInBranch(genInt(2));
            keepCopiedPart(s->value);
            if (s->value->kind == Expr::Kind::Read && s->value->path.steps.empty()) {
                if (fam.variableIntoPart) {
                    env[s->value->path.root].stale = true;  // copied: its old slot stays
                } else {
                    s->value = binary("+", s->value, lit(between(1, 5)));
                }
            }
            if (s->value->kind == Expr::Kind::Read && s->value->path.text() == s->target.text()) {
                s->value = binary("+", s->value, lit(between(1, 5)));
            }
            const bool known = fam.knownFieldsReadOften && knownValueExpr(s->value);
            markCompileTime(name, leaf.source, constantExpr(s->value) || known);
            noteRename(s->value);
            written(name, leaf.source);
            if (known) env[name].known.insert(leaf.source);
            return s;
        }
        if (r < 7 && fam.wholeValueToPart) {
            if (auto part = assignPart(name, t)) return part;
        }
        if (t == T.points2 || !writable(name, "")) return nullptr;  // a struct array takes no flat literal
        s->value = make(t->kind == Type::Kind::Array ? Expr::Kind::Array : Expr::Kind::List);
        s->value->args = entriesInto(name, "", t);
        markEntries(name, "", t, s->value->args, constantsOf(s->value->args));
        staleEntries(s->value->args);
        written(name, "");
        return s;
    }

    // Inside a branch, a plain read as the whole value of a declaration or assignment hands the slot to
    // another name, which the branch then keeps; without the family it is made a computed value.
    ExprPtr unlessRenameInBranch(ExprPtr value) {
        if (fam.renameInBranch || depth == 0 || value->kind != Expr::Kind::Read) return value;
        return binary("+", value, lit(between(1, 5)));
    }

    // `x = p.y` hands the slot of p.y to x, or copies it into x's slot when x has one: p.y's old slot
    // then stays.
    void noteRename(const ExprPtr& value) {
        if (value->kind != Expr::Kind::Read || value->path.steps.empty()) return;
        auto found = env.find(value->path.root);
        if (found == env.end()) return;
        found->second.renamedOut.insert(value->path.text().substr(value->path.root.size()));
        found->second.stale = true;
    }

    // Whether every leaf below `suffix` of `name` may be written (families that the compiler does not
    // handle yet stay out).
    bool writable(const std::string& name, const std::string& suffix) const {
        const Var& v = env.at(name);
        for (const auto& [leaf, state] : v.leaves) {
            if (leaf.compare(0, suffix.size(), suffix) != 0) continue;
            // A branch that writes an outer value still on the stack replaces it in place and keeps it.
            if (!fam.branchWriteInPlace && depth > v.depth && state == LeafState::Available && !v.isConst) return false;
            if (!fam.elementWriteAfterMove && state == LeafState::Consumed && leaf.find('[') != std::string::npos) {
                return false;
            }
            if (!fam.compileTimeFieldWrite && v.compileTime.count(leaf) && !leaf.empty()) return false;
            if (!fam.fieldWriteAfterRename && !v.renamedOut.empty()) return false;
        }
        return true;
    }

    // A whole struct or array value stored into a part of a composite: ps[k] = q, ps[k] = {a, b},
    // q.p = {a, b}, q.p = w, r.a = [c, d].
    StmtPtr assignPart(const std::string& name, const TypeRef& t) {
        std::string suffix;
        TypeRef part;
        if (t == T.points2) {
            suffix = "[" + std::to_string(pick(2)) + "]";
            part = T.P;
        } else if (t == T.Q) {
            suffix = ".p";
            part = T.P;
        } else if (t == T.R) {
            suffix = ".a";
            part = T.ints2;
        } else {
            return nullptr;
        }
        if (!writable(name, suffix)) return nullptr;
        auto s = stmt(Stmt::Kind::Assign);
        s->target = pathOf(name, suffix);
        std::vector<std::string> sources;
        for (const auto& [other, v] : env) {
            if (other != name && v.type == part && wholeMovable(v)) sources.push_back(other);
        }
        if (!sources.empty() && chance(50) && (fam.renameInBranch || depth == 0)) {
            const std::string source = oneOf(sources);
            for (const auto& leaf : leavesOf("", part)) {
                markCompileTime(name, suffix + leaf.source, env[source].compileTime.count(leaf.source) > 0);
            }
            s->value = readWhole(source);
            env[source].stale = true;  // copied leaf by leaf where the part has slots: its own stay
        } else {
            s->value = make(part->kind == Type::Kind::Array ? Expr::Kind::Array : Expr::Kind::List);
            s->value->args = entriesInto(name, suffix, part);
            markEntries(name, suffix, part, s->value->args, constantsOf(s->value->args));
            staleEntries(s->value->args);
        }
        written(name, suffix);
        return s;
    }

    // ---- helpers ----
    void genHelper(int k) {
        Function f;
        f.name = "_h" + std::to_string(k);
        int results = 1;
        if (fam.helperPairs && (!fam.helpers || chance(50))) results = 2;
        if (chance(15)) results = 0;
        const int params = 1 + pick(3);
        env.clear();
        inHelper = true;
        for (int i = 0; i < params; ++i) {
            TypeRef t = T.integer;
            if (fam.structs && i == 0 && chance(25)) t = T.P;
            const std::string name = std::string(1, static_cast<char>('a' + i)) + std::to_string(k);
            f.params.push_back({name, t});
            declare(name, t);
        }
        const int statements = pick(3);
        for (int i = 0; i < statements; ++i) {
            StmtPtr s = chance(50) ? declareScalar() : verify();
            f.body.push_back(s);
        }
        if (f.body.empty() && results == 0) f.body.push_back(verify());
        std::vector<std::string> kept;
        for (int i = 0; i < results; ++i) {
            std::vector<std::string> candidates;
            for (const auto& [name, v] : env) {
                if (v.type->kind != Type::Kind::Int || v.leaves.at("") != LeafState::Available) continue;
                if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
                if ((v.isConst || v.compileTime.count("")) && !fam.helperCompileTimeResults) continue;
                candidates.push_back(name);
            }
            if (fam.helperCompileTimeResults && chance(30)) {
                auto s = stmt(Stmt::Kind::Declare);
                s->name = fresh("k");
                s->typeText = "auto";
                s->value = lit(between(0, 12));
                declare(s->name, T.integer, true);
                f.body.push_back(s);
                kept.push_back(s->name);
                continue;
            }
            if (candidates.empty() || chance(40)) {
                auto s = stmt(Stmt::Kind::Declare);
                s->name = fresh("r");
                s->typeText = "auto";
                s->value = genInt(2);
                if (!fam.helperCompileTimeResults && constantExpr(s->value)) {
                    // A kept value must live on the stack here: add a parameter's copy.
                    const auto clones = clonable(Type::Kind::Int);
                    if (clones.empty()) break;
                    s->value = binary("+", s->value, cloneOf(oneOf(clones)));
                }
                const bool constant = constantExpr(s->value);
                declare(s->name, T.integer);
                markCompileTime(s->name, "", constant);
                f.body.push_back(s);
                kept.push_back(s->name);
            } else {
                kept.push_back(oneOf(candidates));
            }
            env[kept.back()].leaves[""] = LeafState::Consumed;
        }
        results = static_cast<int>(kept.size());
        if (f.body.empty()) f.body.push_back(verify());
        std::vector<bool> keptCompileTime;
        for (const auto& name : kept) keptCompileTime.push_back(env[name].isConst || env[name].compileTime.count(""));
        if (!kept.empty()) {
            auto s = stmt(Stmt::Kind::Keep);
            s->names = kept;
            f.body.push_back(s);
        }
        f.results = results;
        HelperSig sig;
        sig.name = f.name;
        for (const auto& p : f.params) sig.params.push_back(p.second);
        sig.results = results;
        sig.compileTime = keptCompileTime;
        sigs.push_back(sig);
        program.helpers.push_back(f);
        env.clear();
        inHelper = false;
    }

    // A helper whose body always ends the script: a few statements, then Return. A call of it ends
    // the script where it stands, like a Return there.
    void genEndingHelper(int k) {
        Function f;
        f.name = "_e" + std::to_string(k);
        const int params = 1 + pick(2);
        env.clear();
        inHelper = true;
        for (int i = 0; i < params; ++i) {
            const std::string name = "e" + std::to_string(k) + std::string(1, static_cast<char>('a' + i));
            f.params.push_back({name, T.integer});
            declare(name, T.integer);
        }
        const int statements = pick(3);
        for (int i = 0; i < statements; ++i) f.body.push_back(chance(50) ? declareScalar() : verify());
        auto r = stmt(Stmt::Kind::Return);
        r->value = genFinal();
        f.body.push_back(r);
        HelperSig sig;
        sig.name = f.name;
        for (const auto& p : f.params) sig.params.push_back(p.second);
        endingSigs.push_back(sig);
        program.helpers.push_back(f);
        env.clear();
        inHelper = false;
    }

    // One argument of a helper call: a whole stack value, moved, or (with the family on) a local declared
    // with a literal, read as its value.
    struct HelperArgument {
        std::string name;
        bool byValue = false;
    };

    // The arguments of the given types a call may take (without the family, a compile-time value is no
    // variable to a helper: it takes only values on the stack); empty when one is missing.
    std::vector<HelperArgument> helperArguments(const std::vector<TypeRef>& params) {
        std::vector<HelperArgument> args;
        const auto taken = [&args](const std::string& name) {
            return std::any_of(args.begin(), args.end(), [&name](const HelperArgument& a) { return a.name == name; });
        };
        std::string wanted = preferredArgument;
        for (const auto& t : params) {
            if (!wanted.empty() && t == T.integer) {
                args.push_back({wanted, true});
                wanted.clear();
                continue;
            }
            std::vector<std::string> candidates, constants;
            for (const auto& [name, v] : env) {
                if (v.type != t || name == loopVar) continue;
                if (fam.compileTimeHelperArguments && v.isConst && v.leaves.at("") != LeafState::Consumed) {
                    constants.push_back(name);
                    continue;
                }
                if (!wholeMovable(v) || (!v.compileTime.empty() && !fam.compileTimeHelperArguments)) continue;
                if (taken(name)) continue;
                candidates.push_back(name);
            }
            if (!constants.empty() && (candidates.empty() || chance(40))) {
                args.push_back({oneOf(constants), true});
                continue;
            }
            if (candidates.empty()) return {};
            args.push_back({oneOf(candidates), false});
        }
        return args;
    }

    // A compile-time int local the next call takes as its first int argument.
    std::string preferredArgument;

    // A call of the helper with arguments for each of its parameters; null when one is missing.
    ExprPtr helperCall(const HelperSig& sig) {
        const std::vector<HelperArgument> args = helperArguments(sig.params);
        if (args.size() != sig.params.size()) return nullptr;
        auto call = make(Expr::Kind::Helper);
        call->op = sig.name;
        for (const HelperArgument& a : args) {
            if (!a.byValue) {
                call->args.push_back(readWhole(a.name));
                continue;
            }
            auto e = make(Expr::Kind::Read);
            e->path.root = a.name;
            call->args.push_back(e);
        }
        return call;
    }

    // A call of a helper that ends the script, as a statement; null when its arguments are missing.
    StmtPtr callEndingHelper() {
        if (endingSigs.empty()) return nullptr;
        auto call = helperCall(oneOf(endingSigs));
        if (!call) return nullptr;
        auto s = stmt(Stmt::Kind::CallHelper);
        s->value = call;
        return s;
    }

    // A call of a helper whose arguments are available: the call, or null.
    StmtPtr callHelper() {
        if (sigs.empty()) return nullptr;
        const HelperSig& sig = oneOf(sigs);
        auto call = helperCall(sig);
        if (!call) return nullptr;
        if (sig.results == 0) {
            auto s = stmt(Stmt::Kind::CallHelper);
            s->value = call;
            return s;
        }
        if (sig.results == 1) {
            auto s = stmt(Stmt::Kind::Declare);
            s->name = fresh("v");
            s->typeText = "auto";
            s->value = call;
            declare(s->name, T.integer);
            markCompileTime(s->name, "", sig.compileTime[0]);
            return s;
        }
        auto s = stmt(Stmt::Kind::Destructure);
        s->value = call;
        for (int i = 0; i < sig.results; ++i) {
            s->names.push_back(fresh("u"));
            declare(s->names.back(), T.integer);
            markCompileTime(s->names.back(), "", sig.compileTime[static_cast<size_t>(i)]);
        }
        return s;
    }

    StmtPtr split() {
        const auto movables = movable(Type::Kind::Bytes);
        if (movables.empty()) return nullptr;
        const auto& [name, suffix] = oneOf(movables);
        auto s = stmt(Stmt::Kind::Destructure);
        s->value = callOf("Split", {readLeaf(name, suffix), lit(between(0, 3))});
        for (int i = 0; i < 2; ++i) {
            s->names.push_back(fresh("w"));
            declare(s->names.back(), T.bytes);
        }
        return s;
    }

    // ---- control flow ----
    // A condition that reads a stack value, so the if is never decided while compiling; null when none
    // is left. (A part holding a known constant would decide it; a clone of one never does.)
    ExprPtr condition() {
        std::vector<std::pair<std::string, std::string>> whole, reads, clones;
        for (const auto& m : movable(Type::Kind::Int)) {
            if (env[m.first].compileTime.count(m.second) || env[m.first].known.count(m.second)) continue;
            (m.second.empty() ? whole : reads).push_back(m);
            reads.push_back(m);
        }
        for (const auto& c : clonable(Type::Kind::Int)) {
            if (!env[c.first].compileTime.count(c.second)) clones.push_back(c);
        }
        if (reads.empty() && clones.empty()) return nullptr;
        const int r = pick(10);
        if (r < 3 && !whole.empty()) return readLeaf(whole[0].first, "");
        ExprPtr operand;
        if (!clones.empty() && (reads.empty() || chance(50))) {
            operand = cloneOf(oneOf(clones));
        } else {
            const auto m = oneOf(reads);
            operand = readLeaf(m.first, m.second);
        }
        if (chance(40)) operand = binary(chance(50) ? "+" : "-", operand, genInt(0));
        if (r < 5) {
            const int64_t lo = between(-5, 10);
            return callOf("Within", {operand, lit(lo), lit(lo + between(1, 20))});
        }
        static const std::vector<std::string> ops = {"<", ">", "<=", ">=", "==", "!="};
        return binary(oneOf(ops), operand, lit(between(0, 12)));
    }

    // Vars whose value a branch changed are dropped with the branch: dead after the if.
    void killChanged(const Env& before, const Env& after, std::set<std::string>& dead) {
        for (const auto& [name, v] : before) {
            const auto found = after.find(name);
            if (found != after.end() && found->second.version != v.version) dead.insert(name);
        }
    }

    std::vector<StmtPtr> branchBody(bool mayNest) {
        std::vector<StmtPtr> body;
        newNamesInBlock.push_back(false);
        if (pendingConstant) {
            const auto [name, value] = *pendingConstant;
            pendingConstant.reset();
            for (const auto& st : giveConstant(name, value)) body.push_back(st);
        }
        const int count = pick(4);
        for (int i = 0; i < count; ++i) {
            const bool nestOk = mayNest && fam.nestedBranches && ifDepth < 3 &&
                                (fam.nestedIfAfterDeclaration || !newNamesInBlock.back());
            StmtPtr s;
            const int r = pick(10);
            if (r < 3) {
                s = declareScalar();
                newNamesInBlock.back() = true;
            } else if (r < 6) {
                s = verify();
            } else if (r < 7) {
                s = fam.knownFieldsReadOften && chance(40) ? writeKnownOuter() : nullptr;
                if (s) {
                    body.push_back(s);
                    // Read twice in one expression, at once.
                    auto first = make(Expr::Kind::Read);
                    first->path = s->target;
                    auto second = make(Expr::Kind::Read);
                    second->path = s->target;
                    auto twice = stmt(Stmt::Kind::Verify);
                    twice->function = "NumEqualVerify";
                    twice->left = binary(chance(50) ? "+" : "-", binary("*", first, lit(between(1, 3))), second);
                    twice->right = hole(false, HoleKind::Equal);
                    s = twice;
                } else {
                    s = assign();
                    // Writing a moved variable gives the branch a new name too.
                    if (s) newNamesInBlock.back() = true;
                }
            } else if (r < 9 && nestOk) {
                s = genIf(false);
            } else if (fam.bytes) {
                s = split();
                if (s) newNamesInBlock.back() = true;
            }
            if (s) body.push_back(s);
        }
        lastBodyGaveNames = newNamesInBlock.back();
        newNamesInBlock.pop_back();
        if (body.empty()) {
            auto s = stmt(Stmt::Kind::Verify);
            s->function = "NumEqualVerify";
            s->left = lit(1);
            s->right = lit(1);
            body.push_back(s);
        }
        return body;
    }

    // An if/else. With `mayEnd`, both branches may end the script (the if is then the block's last).
    StmtPtr genIf(bool mayEnd) {
        auto s = stmt(Stmt::Kind::If);
        s->condition = condition();
        if (!s->condition) return nullptr;
        const int r = pick(10);
        if (mayEnd && r < 3) {
            // What either branch moved counts as moved after the if (for the enclosing branch's merge).
            std::set<std::pair<std::string, std::string>> consumedThere;
            for (auto* body : {&s->thenBody, &s->elseBody}) {
                const Env before = env;
                if (neutralFrames > 0) lockAll();
                ++depth;
                ++ifDepth;
                planConstant(constantTargets(), 25);
                *body = endingBody();
                --ifDepth;
                --depth;
                collectConsumed(before, consumedThere);
                env = before;
            }
            for (const auto& [name, suffix] : consumedThere) {
                env[name].leaves[suffix] = LeafState::Consumed;
                env[name].stale = true;
            }
            return s;
        }
        if (r < 6) {
            // One branch ends the script; the other goes on.
            const bool thenEnds = chance(50);
            const Env before = env;
            if (neutralFrames > 0) lockAll();
            ++depth;
            ++ifDepth;
            planConstant(constantTargets(), 20);
            std::vector<StmtPtr> ending = endingBody();
            --ifDepth;
            --depth;
            std::set<std::pair<std::string, std::string>> consumedThere;
            collectConsumed(before, consumedThere);
            env = before;
            ++depth;
            ++ifDepth;
            planConstant(constantTargets(), 40);
            std::vector<StmtPtr> going = branchBody(true);
            --ifDepth;
            --depth;
            std::set<std::string> dead;
            killChanged(before, env, dead);
            // The code after the if goes on from this branch alone: a compile-time local it gave
            // another literal keeps that literal, and so does a stack variable it gave a constant.
            for (auto it = dead.begin(); it != dead.end();) {
                const Var& now = env[*it];
                const bool stillLiteral = (before.at(*it).isConst || fam.stackVariableGivenConstant) && now.isConst &&
                                          now.leaves.at("") != LeafState::Consumed;
                it = stillLiteral ? dead.erase(it) : std::next(it);
            }
            dropDeeper();
            for (const auto& name : dead) {
                // A compile-time local this branch gave a stack value has that value in its slot, which
                // the branch drops: reading it after the if is refused. Any other value it wrote is the
                // variable's value after the if, only not read again here.
                if (before.at(name).isConst) {
                    killVar(name);
                } else {
                    consumeWhole(env[name]);
                    ++env[name].version;
                }
            }
            // Only this branch reaches the code after the if: what the ending branch moved is still
            // there (unless the rules of that family are off, which count it as moved).
            if (!fam.readAfterEndingBranch) {
                for (const auto& [name, suffix] : consumedThere) {
                    env[name].leaves[suffix] = LeafState::Consumed;
                    env[name].stale = true;
                }
            }
            s->thenBody = thenEnds ? ending : going;
            s->elseBody = thenEnds ? going : ending;
            return s;
        }
        // Neither branch ends: both move the same outer values and nothing else.
        std::vector<std::pair<std::string, std::string>> moved;
        for (const auto kind : {Type::Kind::Int, Type::Kind::Bytes}) {
            for (const auto& m : movable(kind)) {
                if (chance(20) && moved.size() < 2) moved.push_back(m);
            }
        }
        std::set<std::string> dead;
        // Compile-time locals an if nested in a branch moved (or gave a stack value) stay moved after it.
        std::set<std::pair<std::string, std::string>> consumedThere;
        // What each branch leaves in an int variable.
        std::map<std::string, std::vector<Var>> leftBy;
        // A variable both branches (or one) start by giving a constant: the same, or different ones.
        std::string planned;
        std::optional<int64_t> plannedValues[2];
        int branch = 0;
        for (auto* body : {&s->thenBody, &s->elseBody}) {
            const Env before = env;
            for (auto& [name, v] : env) {
                for (auto& [suffix, state] : v.leaves) {
                    const bool inSet = std::find(moved.begin(), moved.end(), std::make_pair(name, suffix)) != moved.end();
                    if (state == LeafState::Available && !v.isConst && !inSet) state = LeafState::Locked;
                }
            }
            ++depth;
            ++ifDepth;
            ++neutralFrames;
            if (branch == 0) {
                const auto targets = constantTargets();
                std::vector<std::string> slots;  // stack variables on the stack: two constants leave them there
                for (const auto& name : targets) {
                    if (!env.at(name).isConst && constantGoesIntoSlot(name)) slots.push_back(name);
                }
                if (!targets.empty() && chance(35)) {
                    const int kind = pick(4);  // the same, different, then only, else only
                    planned = kind != 0 && !slots.empty() && chance(70) ? oneOf(slots) : oneOf(targets);
                    const int64_t first = between(-3, 15);
                    if (kind != 3) plannedValues[0] = first;
                    if (kind == 0) plannedValues[1] = first;
                    if (kind == 1) plannedValues[1] = first + (chance(50) ? between(1, 6) : -between(1, 6));
                    if (kind == 3) plannedValues[1] = first;
                }
            }
            if (plannedValues[branch]) pendingConstant = std::make_pair(planned, *plannedValues[branch]);
            ++branch;
            *body = branchBody(true);
            // Whatever of the set is left is moved now (a constant given to one of them stays).
            std::vector<ExprPtr> ints;
            for (const auto& [name, suffix] : moved) {
                auto found = env.find(name);
                if (found == env.end() || found->second.leaves[suffix] != LeafState::Available) continue;
                if (found->second.isConst) continue;
                if (leafType(found->second, suffix)->kind == Type::Kind::Bytes) {
                    auto v = stmt(Stmt::Kind::Verify);
                    v->function = "Require";
                    v->left = readLeaf(name, suffix);
                    v->right = hole(true, HoleKind::Equal);
                    body->push_back(v);
                } else {
                    ints.push_back(readLeaf(name, suffix));
                }
            }
            if (!ints.empty()) {
                ExprPtr sum = ints[0];
                for (size_t i = 1; i < ints.size(); ++i) sum = binary("+", sum, ints[i]);
                auto v = stmt(Stmt::Kind::Verify);
                v->function = "NumEqualVerify";
                v->left = sum;
                v->right = hole(false, HoleKind::Equal);
                body->push_back(v);
            }
            --neutralFrames;
            --ifDepth;
            --depth;
            killChanged(before, env, dead);
            collectConsumed(before, consumedThere);
            for (const auto& [name, v] : before) {
                const auto now = env.find(name);
                if (now != env.end() && v.type->kind == Type::Kind::Int) leftBy[name].push_back(now->second);
            }
            env = before;
        }
        // An int variable a branch changed is known after the if when the branches leave it so.
        std::map<std::string, Var> settled;
        for (auto it = dead.begin(); it != dead.end();) {
            const auto& left = leftBy[*it];
            const auto after = left.size() == 2 ? settleConstants(env.at(*it), left[0], left[1]) : std::nullopt;
            if (after) {
                settled[*it] = *after;
                it = dead.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [name, suffix] : moved) env[name].leaves[suffix] = LeafState::Consumed;
        for (const auto& [name, suffix] : consumedThere) env[name].leaves[suffix] = LeafState::Consumed;
        for (const auto& [name, v] : settled) env[name] = v;
        for (const auto& name : dead) killVar(name);
        return s;
    }

    // A variable a branch changed is gone after the if; an enclosing if must see that change too.
    void killVar(const std::string& name) {
        consumeWhole(env[name]);
        ++env[name].version;
    }

    // Leaves available in `before` that the current table has moved. A compile-time local that a branch
    // gave a stack value counts too: the ownership rules track it after the if, though the code after
    // an ending branch still holds its compile-time value, so it is read no more.
    void collectConsumed(const Env& before, std::set<std::pair<std::string, std::string>>& out) {
        for (const auto& [name, v] : before) {
            const auto now = env.find(name);
            if (now == env.end()) continue;
            if (v.isConst && !now->second.isConst) out.insert({name, ""});
            for (const auto& [suffix, state] : v.leaves) {
                if (state != LeafState::Consumed && now->second.leaves[suffix] == LeafState::Consumed) out.insert({name, suffix});
            }
        }
    }

    void dropDeeper() {
        for (auto it = env.begin(); it != env.end();) {
            it = it->second.depth > depth ? env.erase(it) : std::next(it);
        }
    }

    // Statements that end with Return (or with an if whose branches both do, or with a call of a
    // helper that ends the script).
    std::vector<StmtPtr> endingBody() {
        std::vector<StmtPtr> body = branchBody(true);
        if (fam.nestedBranches && ifDepth < 3 && (fam.nestedIfAfterDeclaration || !lastBodyGaveNames) && chance(15)) {
            if (auto nested = genIf(true)) {
                body.push_back(nested);
                if (endsScript(*nested)) return body;
            }
        }
        if (fam.endingHelpers && chance(30)) {
            if (auto call = callEndingHelper()) {
                body.push_back(call);
                return body;
            }
        }
        auto r = stmt(Stmt::Kind::Return);
        r->value = genFinal();
        body.push_back(r);
        return body;
    }

    // In a loop body, the accumulator's new value from a helper given the loop variable (and locals
    // declared with literals), the accumulator among the arguments or added to the result; null when no
    // helper keeps one value from int parameters only.
    ExprPtr loopHelperCall(const ExprPtr& accRead) {
        std::vector<const HelperSig*> fitting;
        for (const auto& sig : sigs) {
            bool ints = sig.results == 1 && !sig.params.empty();
            for (const auto& t : sig.params) ints = ints && t == T.integer;
            if (ints) fitting.push_back(&sig);
        }
        if (fitting.empty()) return nullptr;
        const HelperSig& sig = *oneOf(fitting);
        const size_t accAt = static_cast<size_t>(pick(static_cast<int>(sig.params.size()) + 1));
        const auto consts = constants();
        auto call = make(Expr::Kind::Helper);
        call->op = sig.name;
        for (size_t i = 0; i < sig.params.size(); ++i) {
            if (i == accAt) {
                call->args.push_back(accRead);
                continue;
            }
            auto e = make(Expr::Kind::Read);
            e->path.root = consts.empty() || chance(70) ? loopVar : oneOf(consts);
            call->args.push_back(e);
        }
        if (accAt < sig.params.size()) return call;
        return binary(chance(50) ? "+" : "-", accRead, call);
    }

    // Inside a branch: a constant written into a field or element of an outer value (its slot stays on
    // the stack for the other branch), then read twice in one expression; later statements of the branch
    // may read it again. The value is changed for the code after the if, which reads it no more.
    StmtPtr writeKnownOuter() {
        std::vector<std::pair<std::string, std::string>> targets;
        for (const auto& [name, v] : env) {
            if (v.depth >= depth || v.isConst || v.wholeMoved || v.type->scalar()) continue;
            if (v.stale && !fam.branchWriteOfMovedVariable) continue;
            for (const auto& [suffix, state] : v.leaves) {
                if (state == LeafState::Consumed || leafType(v, suffix)->kind != Type::Kind::Int) continue;
                if (writable(name, suffix)) targets.push_back({name, suffix});
            }
        }
        if (targets.empty()) return nullptr;
        const auto [name, suffix] = oneOf(targets);
        auto s = stmt(Stmt::Kind::Assign);
        s->target = pathOf(name, suffix);
        s->value = lit(between(-3, 20));
        Var& v = env[name];
        v.known.insert(suffix);
        v.compileTime.insert(suffix);
        ++v.version;
        return s;
    }

    // ---- stack variables given constants ----
    // A constant the next branch body starts by giving a variable: (name, value).
    std::optional<std::pair<std::string, int64_t>> pendingConstant;

    // Int variables that may be given a constant here: parameters and locals, on the stack or moved
    // (a branch writes into an outer slot, locked or not), and compile-time locals.
    std::vector<std::string> constantTargets() const {
        std::vector<std::string> out;
        if (!fam.stackVariableGivenConstant || inHelper || inLoop) return out;
        for (const auto& [name, v] : env) {
            if (name == loopVar || v.type->kind != Type::Kind::Int) continue;
            if (depth > v.depth && v.stale && !fam.branchWriteOfMovedVariable) continue;
            if (!fam.literalLocalRewriteAfterMove && v.fromLiteral && !v.isConst && v.leaves.at("") == LeafState::Consumed) {
                continue;
            }
            if (writable(name, "")) out.push_back(name);
        }
        return out;
    }

    // An expression of the number `n` the compiler holds while compiling: mostly the literal, else
    // literal arithmetic, a negated literal, or a compile-time local holding it.
    ExprPtr constantValue(const std::string& target, int64_t n) {
        const int r = pick(10);
        if (r < 2) {
            const int64_t a = between(1, 6);
            if (chance(50)) return binary("+", lit(n - a), lit(a));
            return binary("-", lit(n + a), lit(a));
        }
        if (r < 3 && n != 0 && n % 2 == 0) return binary("*", lit(2), lit(n / 2));
        if (r < 4 && n < 0) {
            auto e = make(Expr::Kind::Negate);
            e->args = {lit(-n)};
            return e;
        }
        if (r < 6) {
            std::vector<std::string> holding;
            for (const auto& name : constants()) {
                if (name != target && env.at(name).literal == n) holding.push_back(name);
            }
            if (!holding.empty()) {
                auto e = make(Expr::Kind::Read);
                e->path.root = oneOf(holding);
                return e;
            }
        }
        return lit(n);
    }

    // `name` read twice in one expression: a constant is never moved.
    StmtPtr readTwice(const std::string& name) {
        const auto read = [&name] {
            auto e = make(Expr::Kind::Read);
            e->path.root = name;
            return e;
        };
        auto v = stmt(Stmt::Kind::Verify);
        v->function = "NumEqualVerify";
        const int r = pick(3);
        if (r == 0) {
            v->left = binary(chance(50) ? "+" : "-", binary("*", read(), lit(between(1, 3))), read());
        } else if (r == 1) {
            v->left = callOf(chance(50) ? "Min" : "Max", {read(), binary("+", read(), lit(between(0, 4)))});
        } else {
            v->left = binary("+", binary("+", read(), read()), genInt(1));
        }
        v->right = hole(false, HoleKind::Equal);
        return v;
    }

    // `name = constant` (a random one, or `value`), then reads of it: twice in one expression, and
    // perhaps by value to a helper.
    std::vector<StmtPtr> giveConstant(const std::string& name, std::optional<int64_t> value) {
        auto s = stmt(Stmt::Kind::Assign);
        s->target.root = name;
        s->value = constantValue(name, value ? *value : between(-3, 15));
        const int64_t n = *compileTimeNumber(s->value);
        const bool intoSlot = constantGoesIntoSlot(name);
        if (s->value->kind == Expr::Kind::Read) env[s->value->path.root].stale = true;
        markCompileTime(name, "", true);
        written(name, "");
        Var& v = env[name];
        v.isConst = true;
        v.literal = n;
        v.constantInSlot = intoSlot;
        std::vector<StmtPtr> out = {s, readTwice(name)};
        if (fam.compileTimeHelperArguments && chance(35)) {
            preferredArgument = name;
            if (auto call = callHelper()) {
                out.push_back(call);
                if (call->kind != Stmt::Kind::CallHelper && !newNamesInBlock.empty()) newNamesInBlock.back() = true;
            }
            preferredArgument.clear();
        }
        return out;
    }

    // At the start of the next branch body, with the family on: one of `targets` given a constant.
    void planConstant(const std::vector<std::string>& targets, int percent) {
        if (targets.empty() || !chance(percent)) return;
        pendingConstant = std::make_pair(oneOf(targets), between(-3, 15));
    }

    // The state after an if neither of whose branches ends the script, for an int variable a branch
    // changed, from what each branch left in it; none when it may not be read again. Branches that
    // leave one constant leave it; two constants leave a stack variable (moved or not) a slot holding
    // one or the other, a stack value again (a branch whose constant has no slot gives it one at its
    // end); a constant in one branch only leaves what the other branch left there, a stack value or
    // nothing.
    std::optional<Var> settleConstants(const Var& atIf, const Var& left0, const Var& left1) const {
        const auto holds = [](const Var& v) { return v.isConst && v.leaves.at("") != LeafState::Consumed; };
        Var out = atIf;
        ++out.version;
        if (holds(left0) && holds(left1)) {
            if (left0.literal == left1.literal) {
                out.isConst = true;
                out.literal = left0.literal;
                out.constantInSlot = left0.constantInSlot && left1.constantInSlot;
                out.leaves[""] = LeafState::Available;
                return out;
            }
            // Two constants: the variable's slot on each path holds one or the other.
            if (!fam.stackVariableGivenConstant || atIf.isConst) return std::nullopt;
            out.fromDifferentConstants = true;
            out.compileTime.erase("");
            out.leaves[""] = LeafState::Available;
            return out;
        }
        // A compile-time value before the if that a branch gives a stack value is gone after it.
        if (!fam.stackVariableGivenConstant || (!holds(left0) && !holds(left1)) || atIf.isConst) return std::nullopt;
        const Var& other = holds(left0) ? left1 : left0;
        if (other.leaves.at("") == LeafState::Consumed) {
            out.leaves[""] = LeafState::Consumed;
            return out;
        }
        // The other branch left the variable a stack value (its own or a new one): after the if its
        // slot holds that value or the constant.
        out.isConst = false;
        out.compileTime.erase("");
        out.leaves[""] = LeafState::Available;
        return out;
    }

    // After the branches: a variable given different constants read twice, which the compiler must
    // refuse.
    void readTwiceAfterDifferentConstants(int percent) {
        if (!fam.stackVariableGivenConstant || !program.mustBeRefused.empty()) return;
        std::vector<std::string> candidates;
        for (const auto& [name, v] : env) {
            if (v.fromDifferentConstants && !v.isConst && v.leaves.at("") == LeafState::Available) candidates.push_back(name);
        }
        if (candidates.empty() || !chance(percent)) return;
        const std::string name = oneOf(candidates);
        consumeWhole(env[name]);
        auto v = stmt(Stmt::Kind::Verify);
        v->function = "NumEqualVerify";
        auto first = make(Expr::Kind::Read);
        first->path.root = name;
        auto second = make(Expr::Kind::Read);
        second->path.root = name;
        v->left = binary("+", first, second);
        v->right = hole(false, HoleKind::Equal);
        program.main.body.push_back(v);
        program.mustBeRefused = name + " is read twice after the branches of an if gave it different constants";
        program.refusedWith = "variable '" + name + "' is consumed more than once";
    }

    // A loop, with the declaration of its accumulator in front when it needs a new one.
    std::vector<StmtPtr> genFor() {
        // Range(n), Range(s, e) or Range(s, e, step) with a few values.
        auto s = stmt(Stmt::Kind::For);
        s->loopVariable = fresh("i");
        const int form = pick(3);
        if (form == 0) {
            s->rangeArgs = {between(1, 3)};
        } else if (form == 1) {
            const int64_t start = between(0, 2);
            s->rangeArgs = {start, start + between(1, 3)};
        } else {
            const int64_t start = between(0, 1);
            s->rangeArgs = {start, start + between(2, 4), 2};
        }
        std::vector<int64_t> values;
        {
            const int64_t start = s->rangeArgs.size() == 1 ? 0 : s->rangeArgs[0];
            const int64_t end = s->rangeArgs.size() == 1 ? s->rangeArgs[0] : s->rangeArgs[1];
            const int64_t step = s->rangeArgs.size() == 3 ? s->rangeArgs[2] : 1;
            for (int64_t i = start; i < end; i += step) values.push_back(i);
        }
        const int64_t maxValue = values.back();

        // The accumulator: an int variable that may be moved, or a new one.
        std::vector<StmtPtr> before;
        std::vector<std::string> accumulators;
        for (const auto& [name, v] : env) {
            if (v.type->kind == Type::Kind::Int && v.leaves.at("") == LeafState::Available) accumulators.push_back(name);
        }
        std::string acc;
        if (accumulators.empty() || chance(40)) {
            auto d = stmt(Stmt::Kind::Declare);
            d->name = fresh("t");
            if (fam.literalLocals && chance(60)) {
                d->typeText = "int";
                d->value = lit(between(0, 5));
                declare(d->name, T.integer, true).literal = d->value->number;
            } else {
                d->typeText = "auto";
                d->value = genInt(1);
                // A literal initialiser makes a compile-time local to the ownership rules.
                const auto folded = fam.stackVariableGivenConstant ? literalArithmetic(d->value) : std::nullopt;
                const bool literal = d->value->kind == Expr::Kind::Number || folded;
                declare(d->name, T.integer, literal).literal = folded ? *folded : d->value->number;
                // Arithmetic over constants is a constant too, read any number of times.
                markCompileTime(d->name, "", constantExpr(d->value));
            }
            before.push_back(d);
            acc = d->name;
        } else {
            acc = oneOf(accumulators);
        }

        // Arrays whose elements the loop variable reaches, all still available.
        indexable.clear();
        for (const auto& [name, v] : env) {
            auto consider = [&](const std::vector<Step>& prefixSteps, const std::string& prefix, const TypeRef& arrayType) {
                if (arrayType->kind != Type::Kind::Array || maxValue >= arrayType->count) return;
                std::vector<std::string> fields;
                if (arrayType->element->kind == Type::Kind::Int) {
                    fields.push_back("");
                } else if (arrayType->element == T.P) {
                    fields = {"x", "y"};
                } else {
                    return;
                }
                for (const auto& field : fields) {
                    bool ok = true;
                    for (const int64_t i : values) {
                        const std::string leaf = prefix + "[" + std::to_string(i) + "]" + (field.empty() ? "" : "." + field);
                        ok = ok && v.leaves.count(leaf) && v.leaves.at(leaf) == LeafState::Available;
                    }
                    if (ok) indexable.push_back({name, prefixSteps, field, false});
                }
            };
            if (v.isConst) continue;
            consider({}, "", v.type);
            if (v.type == T.R) {
                Step a;
                a.isField = true;
                a.field = "a";
                consider({a}, ".a", T.ints2);
            }
        }

        const auto locked = lockAll();
        // The loop moves these elements one iteration after another: a clone of one may come after it.
        std::vector<std::pair<std::string, std::string>> hidden;
        for (const auto& ix : indexable) {
            std::string prefix;
            for (const auto& st : ix.before) prefix += st.isField ? "." + st.field : "[" + std::to_string(st.index) + "]";
            for (const int64_t i : values) {
                const std::string leaf = prefix + "[" + std::to_string(i) + "]" + (ix.after.empty() ? "" : "." + ix.after);
                env[ix.root].leaves[leaf] = LeafState::Consumed;
                hidden.push_back({ix.root, leaf});
            }
        }
        env[acc].leaves[""] = LeafState::Available;
        const bool accConstant = env[acc].isConst || env[acc].compileTime.count("");
        env[acc].isConst = false;  // read once per iteration here
        inLoop = true;
        loopVar = s->loopVariable;
        declare(loopVar, T.integer, true);
        loopValues = values;

        auto update = stmt(Stmt::Kind::Assign);
        update->target.root = acc;
        auto accRead = make(Expr::Kind::Read);
        accRead->path.root = acc;
        env[acc].leaves[""] = LeafState::Consumed;
        static const std::vector<std::string> ops = {"+", "+", "-", "*"};
        const std::string op = oneOf(ops);
        ExprPtr viaHelper = fam.compileTimeHelperArguments && chance(40) ? loopHelperCall(accRead) : nullptr;
        update->value = viaHelper ? viaHelper
                                  : binary(op, accRead, op == "*" ? (chance(50) ? lit(between(0, 3)) : genInt(0)) : genInt(1));
        s->body.push_back(update);
        if (chance(40)) {
            auto v = stmt(Stmt::Kind::Verify);
            v->function = "NumEqualVerify";
            v->left = binary(chance(50) ? "<=" : ">=", genInt(1), nullptr);
            v->left->args[1] = hole(false, v->left->op == "<=" ? HoleKind::AtMost : HoleKind::AtLeast);
            v->right = lit(1);
            s->body.push_back(v);
        }
        if (chance(50)) std::swap(s->body.front(), s->body.back());
        const bool stillConstant =
            !viaHelper && accConstant && constantExpr(update->value->args[1]);

        inLoop = false;
        env.erase(loopVar);
        loopVar.clear();
        for (const auto& [root, leaf] : hidden) env[root].leaves[leaf] = LeafState::Locked;
        unlock(locked);
        for (const auto& ix : indexable) {
            if (!ix.used) continue;
            std::string prefix;
            for (const auto& st : ix.before) prefix += st.isField ? "." + st.field : "[" + std::to_string(st.index) + "]";
            for (const int64_t i : values) {
                env[ix.root].leaves[prefix + "[" + std::to_string(i) + "]" + (ix.after.empty() ? "" : "." + ix.after)] =
                    LeafState::Consumed;
            }
        }
        indexable.clear();
        env[acc].isConst = false;
        markCompileTime(acc, "", stillConstant);
        written(acc, "");
        before.push_back(s);
        return before;
    }

    // ---- computed constant indexes ----
    ExprPtr readOf(const std::string& name) {
        auto e = make(Expr::Kind::Read);
        e->path.root = name;
        return e;
    }

    // root[index] or root[index].field.
    static Path indexedPath(const std::string& root, const ExprPtr& index, const std::string& field) {
        Path p;
        p.root = root;
        Step step;
        step.indexExpr = index;
        p.steps.push_back(step);
        if (!field.empty()) {
            Step f;
            f.isField = true;
            f.field = field;
            p.steps.push_back(f);
        }
        return p;
    }

    static std::string leafOf(int64_t index, const std::string& field) {
        return "[" + std::to_string(index) + "]" + (field.empty() ? "" : "." + field);
    }

    // An index the compiler computes while compiling: one of a few shapes of arithmetic over the given
    // operands (loop variables, constant locals) with literals.
    struct IndexShape {
        ExprPtr expr;
        std::function<int64_t(const std::vector<int64_t>&)> value;
    };

    // `lengths`: how many values each loop variable takes (1 for a constant local).
    IndexShape indexShape(const std::vector<std::string>& names, const std::vector<int64_t>& lengths, int count) {
        const auto name = [&](size_t k) { return readOf(names[k]); };
        if (names.size() == 2) {
            // A grid: rows of the inner loop's length (r * width + c), or column by column (c * rows + r).
            const int64_t rows = lengths[0], width = lengths[1];
            if (chance(50)) {
                return {binary("+", binary("*", name(0), lit(width)), name(1)),
                        [width](const std::vector<int64_t>& v) { return v[0] * width + v[1]; }};
            }
            return {binary("+", binary("*", name(1), lit(rows)), name(0)),
                    [rows](const std::vector<int64_t>& v) { return v[1] * rows + v[0]; }};
        }
        const int64_t c = between(-2, count);
        const auto plus = [&](ExprPtr e) { return c < 0 ? binary("-", e, lit(-c)) : binary("+", e, lit(c)); };
        switch (pick(5)) {
            case 0: return {plus(name(0)), [c](const std::vector<int64_t>& v) { return v[0] + c; }};
            case 1:
                return {binary("-", lit(std::abs(c)), name(0)),
                        [c](const std::vector<int64_t>& v) { return std::abs(c) - v[0]; }};
            case 2:
                return {plus(binary("*", name(0), lit(2))), [c](const std::vector<int64_t>& v) { return v[0] * 2 + c; }};
            case 3:
                return {binary("-", lit(std::abs(c)), binary("*", lit(2), name(0))),
                        [c](const std::vector<int64_t>& v) { return std::abs(c) - 2 * v[0]; }};
            default:
                return {binary("/", binary("+", name(0), lit(std::abs(c))), lit(2)),
                        [c](const std::vector<int64_t>& v) { return (v[0] + std::abs(c)) / 2; }};
        }
    }

    struct IndexedArray {
        std::string root;
        int count = 0;
        bool ofStructs = false;
    };

    // Arrays of ints or of P at the top level whose elements hold stack values.
    std::vector<IndexedArray> indexedArrays() const {
        std::vector<IndexedArray> out;
        for (const auto& [name, v] : env) {
            if (v.isConst || v.depth != 0 || v.type->kind != Type::Kind::Array || v.wholeMoved) continue;
            if (v.type->element->kind != Type::Kind::Int && v.type->element != T.P) continue;
            out.push_back({name, v.type->count, v.type->element == T.P});
        }
        return out;
    }

    bool leafReadable(const std::string& root, const std::string& leaf) const {
        const Var& v = env.at(root);
        const auto state = v.leaves.find(leaf);
        return state != v.leaves.end() && state->second == LeafState::Available && !v.known.count(leaf) &&
               !v.compileTime.count(leaf) && !v.renamedOut.count(leaf);
    }

    // A block of statements that reads or writes elements through indexes computed while compiling:
    // a loop (or two nested) over an accumulator, writes in place, or a constant local as the index's
    // operand. Now and then a program the compiler must refuse: an index past the end, or an element
    // read again after a computed index moved it.
    std::vector<StmtPtr> genComputedIndexes() {
        std::vector<StmtPtr> out;
        const auto arrays = indexedArrays();
        if (arrays.empty()) return out;
        const IndexedArray& a = oneOf(arrays);
        const std::string field = a.ofStructs ? (chance(50) ? "x" : "y") : "";
        const bool refuse = program.mustBeRefused.empty() && chance(10);

        // The operands: one loop, two nested loops, or a constant local.
        const int shape = pick(4);
        std::vector<std::string> names;
        std::vector<int64_t> lengths;
        std::vector<std::vector<int64_t>> combos;  // operand values, one row per evaluation
        std::vector<StmtPtr> loops;                // outermost first
        if (shape < 3) {
            const int loopsWanted = shape == 2 ? 2 : 1;
            // Nested loops walk a grid of rows x columns that fits in the array.
            int64_t rows = between(1, 2);
            if (a.count / rows < 2) rows = 1;
            const int64_t columns = between(2, a.count / rows);
            std::vector<std::vector<int64_t>> ranges;
            for (int k = 0; k < loopsWanted; ++k) {
                auto loop = stmt(Stmt::Kind::For);
                loop->loopVariable = fresh(k == 0 ? "r" : "c");
                const int64_t start = loopsWanted == 2 ? 0 : between(0, 1);
                const int64_t length =
                    loopsWanted == 2 ? (k == 0 ? rows : columns) : between(1, std::min(3, a.count));
                loop->rangeArgs = start == 0 && chance(50) ? std::vector<int64_t>{length}
                                                           : std::vector<int64_t>{start, start + length};
                std::vector<int64_t> values;
                for (int64_t i = start; i < start + length; ++i) values.push_back(i);
                ranges.push_back(values);
                lengths.push_back(length);
                names.push_back(loop->loopVariable);
                loops.push_back(loop);
            }
            if (ranges.size() == 1) {
                for (const int64_t v : ranges[0]) combos.push_back({v});
            } else {
                for (const int64_t r : ranges[0]) {
                    for (const int64_t c : ranges[1]) combos.push_back({r, c});
                }
            }
        } else {
            const std::string k = fresh("k");
            const int64_t value = between(0, 5);
            auto declaration = stmt(Stmt::Kind::Declare);
            declaration->name = k;
            declaration->typeText = chance(50) ? "auto" : "int";
            if (chance(50)) {
                declaration->value = lit(value);
                out.push_back(declaration);
            } else {
                // Given twice: not a constant folding records, one code generation holds.
                declaration->value = lit(value + 1);
                out.push_back(declaration);
                auto again = stmt(Stmt::Kind::Assign);
                again->target.root = k;
                again->value = lit(value);
                out.push_back(again);
            }
            names.push_back(k);
            lengths.push_back(1);
            combos.push_back({value});
        }

        // An index whose values are distinct elements still holding stack values (or, to be refused,
        // one that falls just outside).
        IndexShape index;
        std::vector<int64_t> elements;
        bool found = false;
        for (int attempt = 0; attempt < 12 && !found; ++attempt) {
            index = indexShape(names, lengths, a.count);
            elements.clear();
            std::set<int64_t> seen;
            bool inside = true, distinct = true;
            for (const auto& combo : combos) {
                const int64_t e = index.value(combo);
                inside = inside && e >= 0 && e < a.count;
                distinct = distinct && seen.insert(e).second;
                elements.push_back(e);
            }
            if (refuse) {
                found = !inside && distinct;
                for (const int64_t e : elements) {
                    if (e >= 0 && e < a.count && !leafReadable(a.root, leafOf(e, field))) found = false;
                }
            } else {
                found = inside && distinct;
                for (const int64_t e : elements) found = found && leafReadable(a.root, leafOf(e, field));
            }
        }
        if (!found) return {};

        // The statement each evaluation runs: an accumulator read, or a write in place.
        const bool write = chance(40);
        std::string acc;
        StmtPtr body;
        const Path element = indexedPath(a.root, index.expr, field);
        auto elementRead = make(Expr::Kind::Read);
        elementRead->path = element;
        if (write) {
            body = stmt(Stmt::Kind::Assign);
            body->target = element;
            body->value = binary(chance(50) ? "+" : "-", elementRead, lit(between(1, 9)));
        } else {
            acc = fresh("s");
            auto declaration = stmt(Stmt::Kind::Declare);
            declaration->name = acc;
            declaration->typeText = "int";
            declaration->value = lit(between(0, 5));
            out.push_back(declaration);
            body = stmt(Stmt::Kind::Assign);
            body->target.root = acc;
            ExprPtr term = elementRead;
            if (chance(30)) term = binary("*", term, lit(between(2, 3)));
            body->value = binary(chance(70) ? "+" : "-", readOf(acc), term);
        }
        if (loops.empty()) {
            out.push_back(body);
        } else {
            loops.back()->body.push_back(body);
            for (size_t k = loops.size() - 1; k > 0; --k) loops[k - 1]->body.push_back(loops[k]);
            out.push_back(loops.front());
        }

        // What the evaluations inside the array read is moved, also in a program refused for the
        // index outside it: reading it again would add an error for each read, and past twenty the
        // compiler stops the process.
        for (const int64_t e : elements) {
            if (e < 0 || e >= a.count) continue;
            const std::string leaf = leafOf(e, field);
            if (write) {
                written(a.root, leaf);
                markCompileTime(a.root, leaf, false);
            } else {
                env[a.root].leaves[leaf] = LeafState::Consumed;
                noteMoved(a.root, leaf);
            }
        }
        if (refuse) {
            const int64_t outside = *std::find_if(elements.begin(), elements.end(),
                                                  [&](int64_t e) { return e < 0 || e >= a.count; });
            program.mustBeRefused = "the index " + element.text() + " of " + a.root + " reaches " +
                                    std::to_string(outside) + ", outside the array";
            program.refusedWith = "index '" + Path{"", {element.steps[0]}}.text().substr(1);
            program.refusedWith.pop_back();
            program.refusedWith += "' of array '" + a.root + "' is " + std::to_string(outside) + ", outside its " +
                                   std::to_string(a.count) + " elements";
            return out;
        }

        if (!write) {
            declare(acc, T.integer);
            // A plain int element moved by the computed index, read again by a literal one.
            if (!a.ofStructs && program.mustBeRefused.empty() && chance(12)) {
                const int64_t again = oneOf(elements);
                auto v = stmt(Stmt::Kind::Verify);
                v->function = "NumEqualVerify";
                v->left = make(Expr::Kind::Read);
                v->left->path = pathOf(a.root, leafOf(again, ""));
                v->right = hole(false, HoleKind::Equal);
                out.push_back(v);
                program.mustBeRefused = v->left->path.text() + " is read after " + element.text() + " moved it";
                program.refusedWith = "Array element '" + v->left->path.text() + "' has been consumed";
            }
        }
        return out;
    }

    // ---- literal arithmetic at the 64-bit edges ----
    // A literal near one of the edges (never -2^63 itself, which no literal can write).
    int64_t edgeLiteral() {
        constexpr int64_t top = std::numeric_limits<int64_t>::max();
        const int64_t offset = pick(4) == 0 ? between(0, 3) : between(0, 1000);
        switch (pick(6)) {
            case 0: return top - offset;
            case 1: return -(top - offset);
            case 2: return int64_t{1} << 62;
            case 3: return 3037000499 - between(0, 2);  // its square lies just below 2^63
            case 4: return (int64_t{1} << 62) - 1 - offset;
            default: return between(2, 4);
        }
    }

    // Literal arithmetic over edge literals whose every exact value fits in 64 bits (and is not -2^63).
    ExprPtr edgeArithmetic() {
        for (int attempt = 0; attempt < 50; ++attempt) {
            static const std::vector<std::string> ops = {"+", "-", "-", "*", "/"};
            ExprPtr e;
            if (chance(30)) {
                // A product just inside the range: two factors near the square root of 2^63, or a
                // factor near 2^62 doubled.
                e = chance(50) ? binary("*", lit(3037000499 - between(0, 3)), lit(3037000499 - between(0, 3)))
                               : binary("*", lit((int64_t{1} << 62) - between(1, 900)), lit(2));
            } else {
                e = binary(oneOf(ops), lit(edgeLiteral()), lit(edgeLiteral()));
            }
            if (chance(40)) e = binary(chance(50) ? "-" : "+", e, lit(edgeLiteral()));
            const auto value = literalArithmetic(e);
            if (value && *value != std::numeric_limits<int64_t>::min() && fitsEverywhere(e)) return e;
        }
        return binary("-", lit(std::numeric_limits<int64_t>::max()), lit(between(0, 9)));
    }
    // Every operator of `e` has a value in range (literalArithmetic says none for any overflow on the way).
    static bool fitsEverywhere(const ExprPtr& e) {
        if (e->kind != Expr::Kind::Binary) return true;
        const auto value = literalArithmetic(e);
        return value && *value != std::numeric_limits<int64_t>::min() && fitsEverywhere(e->args[0]) &&
               fitsEverywhere(e->args[1]);
    }

    // A statement over edge arithmetic: a constant local read by a verify, a comparison of two edge
    // values that folds, or an edge value beside a stack value, which the script adds.
    std::vector<StmtPtr> genEdgeArithmetic() {
        std::vector<StmtPtr> out;
        wideNumbers = true;
        auto v = stmt(Stmt::Kind::Verify);
        v->function = "NumEqualVerify";
        v->right = hole(false, HoleKind::Equal);
        switch (pick(4)) {
            case 0: {
                auto declaration = stmt(Stmt::Kind::Declare);
                declaration->name = fresh("e");
                declaration->typeText = "auto";
                declaration->value = edgeArithmetic();
                out.push_back(declaration);
                // Read twice: a constant, never moved.
                const auto value = literalArithmetic(declaration->value);
                const ExprPtr back = lit(*value > 0 ? *value - between(0, 50) : *value + between(0, 50));
                v->left = binary("+", binary("-", readOf(declaration->name), back),
                                 binary("-", readOf(declaration->name), readOf(declaration->name)));
                v->left = binary("+", v->left, genInt(0));
                break;
            }
            case 1: {
                static const std::vector<std::string> ops = {"<", ">", "<=", ">=", "==", "!="};
                v->left = binary(oneOf(ops), edgeArithmetic(), edgeArithmetic());
                break;
            }
            case 2: {
                // The script adds a small stack value to an 8-byte one.
                ExprPtr big = edgeArithmetic();
                const auto value = literalArithmetic(big);
                if (*value > (int64_t{1} << 62)) big = binary("-", big, lit(int64_t{1} << 33));
                if (*value < -(int64_t{1} << 62)) big = binary("+", big, lit(int64_t{1} << 33));
                v->left = binary(chance(50) ? "+" : "-", big, genInt(0));
                break;
            }
            default: {
                // Division and products folded down to a small number the script compares.
                const int64_t divisor = int64_t{1} << between(40, 61);
                v->left = binary("+", binary("/", edgeArithmetic(), lit(divisor)), genInt(0));
                break;
            }
        }
        out.push_back(v);
        return out;
    }

    void genMain() {
        Function& f = program.main;
        f.name = "f";
        env.clear();
        depth = 0;
        const int scalars = 1 + pick(3);
        for (int i = 0; i < scalars; ++i) f.params.push_back({std::string(1, static_cast<char>('a' + i)), T.integer});
        if (fam.bytes && chance(50)) f.params.push_back({"h", T.bytes});
        if (fam.bytes && chance(20)) f.params.push_back({"g", T.bytes});
        if (fam.structs && chance(40)) f.params.push_back({"p", T.P});
        if (fam.structs && fam.nestedStructs && chance(20)) f.params.push_back({"q", T.Q});
        if (fam.structs && fam.nestedStructs && chance(20)) f.params.push_back({"r", T.R});
        if (fam.arrays && chance(40)) f.params.push_back({"xs", chance(50) ? T.ints2 : T.ints3});
        if (fam.structArrays && chance(25)) f.params.push_back({"ps", T.points2});
        if (fam.computedIndexes && chance(35)) f.params.push_back({"ws", T.ints4});
        std::shuffle(f.params.begin(), f.params.end(), rng);
        for (const auto& [name, t] : f.params) declare(name, t);
        const std::vector<PlannedMultiSig> multiSigs = fam.multiSig ? planMultiSigs(f) : std::vector<PlannedMultiSig>{};

        const int count = 2 + pick(6);
        for (int i = 0; i < count; ++i) {
            placeMultiSigs(multiSigs, i, false);
            if (fam.computedIndexes && program.mustBeRefused.empty() && chance(14)) {
                for (const auto& s : genComputedIndexes()) f.body.push_back(s);
                continue;
            }
            if (fam.foldedArithmeticEdges && chance(10)) {
                for (const auto& s : genEdgeArithmetic()) f.body.push_back(s);
                continue;
            }
            StmtPtr s;
            const int r = pick(fam.stackVariableGivenConstant ? 22 : 20);
            if (r >= 20) {
                // A variable given a constant outside any branch: its old slot is dropped.
                const auto targets = constantTargets();
                if (!targets.empty()) {
                    for (const auto& given : giveConstant(oneOf(targets), std::nullopt)) f.body.push_back(given);
                }
            } else if (r < 4) {
                s = declareScalar();
            } else if (r < 6) {
                s = declareComposite();
            } else if (r < 9) {
                s = assign();
            } else if (r < 11) {
                s = verify();
            } else if (r < 14 && fam.branches) {
                s = genIf(false);
            } else if (r < 16 && fam.loops) {
                for (const auto& b : genFor()) f.body.push_back(b);
            } else if (r < 18) {
                s = callHelper();
            } else if (fam.bytes) {
                s = split();
            }
            if (s) f.body.push_back(s);
            if (s && s->kind == Stmt::Kind::If) readTwiceAfterDifferentConstants(70);
            if (f.body.empty() || !endsScript(*f.body.back())) {
                for (const auto& chosen : valuesChosenByIfs()) f.body.push_back(chosen);
                for (const auto& decided : writtenWhereDecided()) f.body.push_back(decided);
            }
        }
        placeMultiSigs(multiSigs, count, true);
        if (fam.branches && chance(20)) {
            if (auto last = genIf(true)) {
                f.body.push_back(last);
                if (endsScript(*last)) return;
            }
        }
        readTwiceAfterDifferentConstants(40);
        if ((fam.useAfterMove || fam.useAfterMoveOfLiteralLocal) && program.mustBeRefused.empty()) rereadMoved();
        if (fam.useAfterMove && program.mustBeRefused.empty()) rereadMovedPart();
        if (fam.destructureWrongCount && program.mustBeRefused.empty()) wrongCountDestructure();
        if (fam.fieldsMovedThenCloned && program.mustBeRefused.empty()) cloneMovedPart();
        ExprPtr refusedFinal;
        if (fam.twoResultsAsOneValue && program.mustBeRefused.empty()) refusedFinal = twoResultsAsOneValue();
        auto r = stmt(Stmt::Kind::Return);
        r->value = refusedFinal ? refusedFinal : finalMultiSig ? finalMultiSig : genFinal();
        f.body.push_back(r);
    }

    // ---- multi-signature checks ----
    struct PlannedMultiSig {
        int at = 0;            // placed before the main body's statement of that index, or after the last
        StmtPtr statement;
        std::string declared;  // a name the statement declares, which later statements may read
    };
    ExprPtr finalMultiSig;  // the value of the final Return, when one call is that

    int sigPick(int n) { return n <= 1 ? 0 : static_cast<int>(sigRng() % static_cast<uint64_t>(n)); }

    // A list argument of `count` values of type `t` over new parameters of f: an array literal of
    // parameters, an array parameter whole, or an array literal of an array parameter's elements in an
    // order of their own. `leaves` gets the parameter leaves in the order the call lays them out.
    ExprPtr signatureList(Function& f, const std::string& stem, int count, const TypeRef& t,
                          std::vector<std::string>& leaves) {
        const auto addParam = [&](const std::string& name, const TypeRef& type) {
            f.params.insert(f.params.begin() + sigPick(static_cast<int>(f.params.size()) + 1), {name, type});
            signatureParams.insert(name);
        };
        const auto read = [](const std::string& root, int index) {
            auto e = make(Expr::Kind::Read);
            e->path.root = root;
            if (index >= 0) {
                Step step;
                step.index = index;
                e->path.steps.push_back(step);
            }
            return e;
        };
        const int style = sigPick(3);
        if (style == 0) {
            auto list = make(Expr::Kind::Array);
            for (int i = 0; i < count; ++i) {
                const std::string name = stem + std::to_string(i);
                addParam(name, t);
                list->args.push_back(read(name, -1));
                leaves.push_back(name);
            }
            return list;
        }
        auto array = std::make_shared<Type>();
        array->kind = Type::Kind::Array;
        array->element = t;
        array->count = count;
        const std::string name = stem + "s";
        addParam(name, array);
        std::vector<int> order;
        for (int i = 0; i < count; ++i) order.push_back(i);
        if (style == 1) {
            for (int i : order) leaves.push_back(name + "[" + std::to_string(i) + "]");
            return read(name, -1);
        }
        std::shuffle(order.begin(), order.end(), sigRng);
        auto list = make(Expr::Kind::Array);
        for (int i : order) {
            list->args.push_back(read(name, i));
            leaves.push_back(name + "[" + std::to_string(i) + "]");
        }
        return list;
    }

    // One or two calls, m-of-n for 1 <= m <= n <= 3: MultiSigVerify as a statement, MultiSig declared
    // into a name the rest of the body may read, or MultiSig as the value the script ends with.
    std::vector<PlannedMultiSig> planMultiSigs(Function& f) {
        std::vector<PlannedMultiSig> planned;
        if (sigPick(100) >= 35) return planned;
        const int calls = 1 + sigPick(2);
        for (int u = 0; u < calls; ++u) {
            const int m = 1 + sigPick(3);
            const int n = m + sigPick(4 - m);
            std::vector<std::string> sigLeaves, keyLeaves;
            ExprPtr sigs = signatureList(f, "sg" + std::to_string(u) + "_", m, T.sig, sigLeaves);
            ExprPtr keys = signatureList(f, "pk" + std::to_string(u) + "_", n, T.pubkey, keyLeaves);
            signatureSets.push_back({sigLeaves, keyLeaves});
            const int form = sigPick(3);
            if (form == 2 && !finalMultiSig) {
                finalMultiSig = callOf("MultiSig", {sigs, keys});
                continue;
            }
            PlannedMultiSig p;
            p.at = sigPick(8);
            if (form == 1) {
                p.declared = "ok" + std::to_string(u);
                p.statement = stmt(Stmt::Kind::Declare);
                p.statement->name = p.declared;
                p.statement->typeText = "auto";
                p.statement->value = callOf("MultiSig", {sigs, keys});
            } else {
                p.statement = stmt(Stmt::Kind::Verify);
                p.statement->function = "MultiSigVerify";
                p.statement->left = sigs;
                p.statement->right = keys;
            }
            planned.push_back(p);
        }
        return planned;
    }

    // The planned calls due before statement `index` (with `rest`, also those planned past the end).
    void placeMultiSigs(const std::vector<PlannedMultiSig>& planned, int index, bool rest) {
        for (const auto& p : planned) {
            if (p.at != index && !(rest && p.at > index)) continue;
            program.main.body.push_back(p.statement);
            if (!p.declared.empty()) declare(p.declared, T.integer);
        }
    }

    // A read of a value moved before and not written since.
    void rereadMoved() {
        std::vector<std::pair<std::string, std::string>> candidates;
        // A variable a branch wrote is read after the if as the value of the branch that ran, whatever
        // it started as: no refusal to write of it here.
        const std::vector<std::pair<std::string, std::string>>& reads = moved;
        for (const auto& [name, suffix] : reads) {
            const auto found = env.find(name);
            // Fields and elements may be read more than once; a whole variable may not.
            if (!suffix.empty()) continue;
            if (found == env.end() || !found->second.leaves.count(suffix) ||
                found->second.leaves.at(suffix) != LeafState::Consumed) {
                continue;
            }
            if (leafType(found->second, suffix)->kind != Type::Kind::Int) continue;
            // Given only compile-time values, in a branch too, a local holds a value that is known on every
            // path or differs between them: which one depends on the values, so no verdict is written. One
            // declared from compile-time values may be a constant folding made, read any number of times.
            if (found->second.isConst || found->second.compileTime.count(suffix) > 0) continue;
            const bool literal = found->second.fromLiteral;
            if (literal ? fam.useAfterMoveOfLiteralLocal : fam.useAfterMove) candidates.push_back({name, suffix});
        }
        if (candidates.empty() || !chance(15)) return;
        const auto& [name, suffix] = oneOf(candidates);
        auto v = stmt(Stmt::Kind::Verify);
        v->function = "NumEqualVerify";
        v->left = make(Expr::Kind::Read);
        v->left->path = pathOf(name, suffix);
        v->right = hole(false, HoleKind::Equal);
        program.main.body.push_back(v);
        program.mustBeRefused = pathOf(name, suffix).text() + " is read after it was moved (or written in a branch)";
    }

    // A field, element or element field read into a new name and then read again, which the compiler must
    // refuse at the second read. It draws from a generator of its own, so the families after it write
    // the same programs with it on or off.
    std::mt19937_64 rereadRng;

    void rereadMovedPart() {
        std::vector<std::pair<std::string, std::string>> parts;
        for (const auto& m : movable(Type::Kind::Int)) {
            if (ownSlotPart(m.first, m.second)) parts.push_back(m);
        }
        std::swap(rng, rereadRng);
        const bool write = !parts.empty() && chance(12);
        const auto part = write ? oneOf(parts) : std::pair<std::string, std::string>{};
        std::swap(rng, rereadRng);
        if (!write) return;
        const auto& [name, suffix] = part;
        auto d = stmt(Stmt::Kind::Declare);
        d->name = fresh("m");
        d->typeText = "auto";
        d->value = readLeaf(name, suffix);
        program.main.body.push_back(d);
        auto v = stmt(Stmt::Kind::Verify);
        v->function = "NumEqualVerify";
        v->left = make(Expr::Kind::Read);
        v->left->path = pathOf(name, suffix);
        v->right = make(Expr::Kind::Read);
        v->right->path.root = d->name;
        program.main.body.push_back(v);
        const std::string text = pathOf(name, suffix).text();
        const bool element = env.at(name).type->kind == Type::Kind::Array && suffix.find('.') == std::string::npos;
        program.mustBeRefused = text + " is read again after it was read into " + d->name;
        program.refusedWith = element ? "Array element '" + text + "' has been consumed"
                                      : "Field '" + text + "' has been consumed and cannot be used again";
    }

    // ---- values chosen by an if ----
    // Self-contained groups of statements: fresh locals and helpers, outer values only cloned, so the
    // table of the rest of the program is untouched. They draw from a generator of their own, so the
    // other families write the same programs with these on or off.
    std::mt19937_64 chosenRng;

    std::vector<StmtPtr> valuesChosenByIfs() {
        std::swap(rng, chosenRng);
        std::vector<StmtPtr> out;
        const int r = pick(100);
        if (fam.branchSetVariables && r < 22) {
            out = branchSetVariable();
        } else if (fam.helperResultsPerBranch && r >= 22 && r < 40) {
            out = helperResultPerBranch();
        } else if (fam.partsSetInBranches && r >= 40 && r < 55) {
            out = partsSetInBranches();
        }
        // A second group, drawn on its own so that each family keeps its share.
        std::vector<StmtPtr> more;
        const int s = pick(100);
        if (fam.nestedInnerElseWrites && s < 13) {
            more = nestedInnerElseWrites();
        } else if (fam.partsConsumedBeforeIf && s >= 13 && s < 27) {
            more = partsConsumedBeforeIf();
        } else if (fam.decidedIfs && s >= 27 && s < 52) {
            more = decidedIfs();
        } else if (fam.helperParametersNamedLikeCallerVariables && s >= 52 && s < 67) {
            more = helperParametersNamedLikeCallerVariables();
        } else if (fam.wholeStructAssignment && s >= 67 && s < 80) {
            more = wholeStructAssignment();
        }
        out.insert(out.end(), more.begin(), more.end());
        std::swap(rng, chosenRng);
        return out;
    }

    ExprPtr readName(const std::string& name) {
        auto e = make(Expr::Kind::Read);
        e->path.root = name;
        return e;
    }
    ExprPtr readPath(const std::string& root, const std::string& suffix) {
        auto e = make(Expr::Kind::Read);
        e->path = pathOf(root, suffix);
        return e;
    }
    StmtPtr assignTo(Path target, ExprPtr value) {
        auto s = stmt(Stmt::Kind::Assign);
        s->target = std::move(target);
        s->value = std::move(value);
        return s;
    }
    StmtPtr declared(const std::string& name, const std::string& type, ExprPtr value) {
        auto s = stmt(Stmt::Kind::Declare);
        s->name = name;
        s->typeText = type;
        s->value = std::move(value);
        return s;
    }
    StmtPtr checkedOnce(ExprPtr value) {
        auto s = stmt(Stmt::Kind::Verify);
        s->function = "NumEqualVerify";
        s->left = std::move(value);
        s->right = hole(false, HoleKind::Equal);
        return s;
    }
    StmtPtr ifElse(ExprPtr condition, std::vector<StmtPtr> thenBody, std::vector<StmtPtr> elseBody) {
        auto s = stmt(Stmt::Kind::If);
        s->condition = std::move(condition);
        auto filled = [](std::vector<StmtPtr>& body) {
            if (!body.empty()) return;
            auto v = stmt(Stmt::Kind::Verify);
            v->function = "NumEqualVerify";
            v->left = lit(1);
            v->right = lit(1);
            body.push_back(v);
        };
        filled(thenBody);
        filled(elseBody);
        s->thenBody = std::move(thenBody);
        s->elseBody = std::move(elseBody);
        return s;
    }
    // An int leaf that may be copied, not one folding makes a constant.
    std::optional<std::pair<std::string, std::string>> copySource() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& c : clonable(Type::Kind::Int)) {
            if (!env[c.first].compileTime.count(c.second)) out.push_back(c);
        }
        if (out.empty()) return std::nullopt;
        return oneOf(out);
    }
    // A test of a copied leaf (plus a loop variable's value when one is given).
    ExprPtr copyTest(const std::pair<std::string, std::string>& source, const std::string& loop = "") {
        ExprPtr operand = cloneOf(source);
        if (!loop.empty()) operand = binary("+", operand, readName(loop));
        static const std::vector<std::string> ops = {"<", ">", "<=", ">=", "==", "!="};
        return binary(oneOf(ops), operand, lit(between(-2, 12)));
    }
    // A value for `name` on one path: computed from a copy (or from the name itself), or a constant.
    ExprPtr chosenValue(const std::string& name, const std::pair<std::string, std::string>& source, bool mayReadName) {
        const int r = pick(6);
        if (r == 0) return lit(between(-3, 15));
        if (r == 1) return binary(chance(50) ? "+" : "*", lit(between(1, 6)), lit(between(1, 6)));
        if (r <= 3 && mayReadName) {
            return binary(oneOf(std::vector<std::string>{"+", "-", "*"}), readName(name),
                          chance(50) ? cloneOf(source) : lit(between(0, 4)));
        }
        return binary(oneOf(std::vector<std::string>{"+", "-", "*"}), cloneOf(source), lit(between(1, 5)));
    }
    std::vector<StmtPtr> endingPath(const std::pair<std::string, std::string>& source) {
        auto s = stmt(Stmt::Kind::Return);
        s->value = chance(50) ? lit(0) : binary("==", cloneOf(source), lit(between(0, 9)));
        return {s};
    }

    // vN starts as a literal, a folded constant or a stack value; an if gives it values; read once after.
    std::vector<StmtPtr> branchSetVariable() {
        const auto source = copySource();
        if (!source) return {};
        const std::string name = fresh("bv");
        std::vector<StmtPtr> out;
        const int start = pick(3);
        if (start == 0) {
            out.push_back(declared(name, "int", lit(between(-2, 9))));
        } else if (start == 1) {
            out.push_back(declared(name, "auto", binary(chance(50) ? "+" : "*", lit(between(1, 5)), lit(between(1, 5)))));
        } else {
            out.push_back(declared(name, "auto", binary("+", cloneOf(*source), lit(between(0, 5)))));
        }
        Path target;
        target.root = name;
        const auto set = [&](bool mayReadName) { return assignTo(target, chosenValue(name, *source, mayReadName)); };
        const int shape = pick(6);
        if (shape == 0) {
            // Both branches.
            out.push_back(ifElse(copyTest(*source), {set(true)}, {set(true)}));
        } else if (shape == 1) {
            // One branch only.
            std::vector<StmtPtr> given = {set(true)};
            if (chance(50)) {
                out.push_back(ifElse(copyTest(*source), given, {}));
            } else {
                out.push_back(ifElse(copyTest(*source), {}, given));
            }
        } else if (shape == 2) {
            // Nested: an inner if gives it values on one or both of its paths.
            std::vector<StmtPtr> inner = {ifElse(copyTest(*source), {set(true)}, chance(50) ? std::vector<StmtPtr>{set(true)} : std::vector<StmtPtr>{})};
            std::vector<StmtPtr> other = chance(50) ? std::vector<StmtPtr>{set(true)} : std::vector<StmtPtr>{};
            if (chance(50)) {
                out.push_back(ifElse(copyTest(*source), inner, other));
            } else {
                out.push_back(ifElse(copyTest(*source), other, inner));
            }
        } else if (shape == 3) {
            // In an unrolled loop.
            auto loop = stmt(Stmt::Kind::For);
            loop->loopVariable = fresh("bj");
            loop->rangeArgs = {between(2, 4)};
            Path again;
            again.root = name;
            const auto step = [&] {
                if (chance(20)) return assignTo(again, chosenValue(name, *source, false));
                return assignTo(again, binary(chance(70) ? "+" : "*", readName(name),
                                              chance(50) ? cloneOf(*source) : lit(between(0, 2))));
            };
            std::vector<StmtPtr> elseBody;
            if (chance(70)) elseBody.push_back(step());
            if (chance(25)) {
                // A guard: the loop goes on only on the path that does not end the script.
                loop->body.push_back(ifElse(copyTest(*source, loop->loopVariable), endingPath(*source), {step()}));
            } else {
                loop->body.push_back(ifElse(copyTest(*source, loop->loopVariable), {step()}, elseBody));
            }
            out.push_back(loop);
        } else {
            // Beside a branch that ends the script (a guard clause).
            std::vector<StmtPtr> ending = endingPath(*source);
            std::vector<StmtPtr> going = {set(true)};
            if (chance(50)) {
                out.push_back(ifElse(copyTest(*source), ending, going));
            } else {
                out.push_back(ifElse(copyTest(*source), going, ending));
            }
        }
        out.push_back(checkedOnce(binary("+", readName(name), lit(between(0, 3)))));
        return out;
    }

    // A helper whose branches return different values, called with fresh locals as its arguments.
    std::vector<StmtPtr> helperResultPerBranch() {
        const auto source = copySource();
        if (!source) return {};
        Function h;
        h.name = fresh("_bh");
        const std::string a = fresh("ba"), b = fresh("bb"), c = fresh("bc");
        h.params = {{a, T.integer}, {b, T.integer}, {c, T.integer}};
        const auto keep = [](std::vector<std::string> names) {
            auto s = stmt(Stmt::Kind::Keep);
            s->names = std::move(names);
            return s;
        };
        const auto copyDecide = [&](const std::string& name) {
            auto e = make(Expr::Kind::Clone);
            e->path.root = name;
            return binary(chance(50) ? ">" : "<=", e, lit(between(0, 9)));
        };
        const int shape = pick(6);
        h.results = shape == 4 ? 2 : 1;
        std::vector<StmtPtr> thenBody, elseBody;
        // Shape 5: which branch ends the script, taken where a constant decides the if.
        bool thenEnds = false;
        if (shape == 0) {
            // Two parameters.
            thenBody = {keep({a})};
            elseBody = {keep({b})};
        } else if (shape == 1) {
            // A parameter, or a new local.
            const std::string r = fresh("br");
            thenBody = {keep({a})};
            elseBody = {declared(r, "auto", binary(chance(50) ? "+" : "*", readName(b), lit(between(0, 3)))), keep({r})};
            if (chance(50)) std::swap(thenBody, elseBody);
        } else if (shape == 2) {
            // Values of nested branches.
            const std::vector<StmtPtr> inner = {ifElse(copyDecide(b), {keep({b})}, {keep({a})})};
            thenBody = {keep({a})};
            elseBody = inner;
            if (chance(50)) std::swap(thenBody, elseBody);
        } else if (shape == 3) {
            // A constant on one path.
            const std::string k = fresh("bk");
            thenBody = {keep({a})};
            elseBody = {declared(k, "auto", lit(between(0, 12))), keep({k})};
            if (chance(50)) std::swap(thenBody, elseBody);
        } else if (shape == 4) {
            // A pair, declared in another order on each path.
            const std::string x = fresh("bx"), y = fresh("by");
            auto copyOf = [](const std::string& name) {
                auto e = make(Expr::Kind::Clone);
                e->path.root = name;
                return e;
            };
            thenBody = {declared(x, "auto", binary("+", copyOf(a), lit(between(0, 5)))),
                        declared(y, "auto", binary("*", readName(a), lit(between(1, 4)))), keep({x, y})};
            elseBody = {declared(y, "auto", binary("*", copyOf(b), lit(between(1, 4)))),
                        declared(x, "auto", binary("-", readName(b), lit(between(0, 5)))), keep({x, y})};
        } else {
            // Beside a path that ends the script.
            thenBody = endingPathOfHelper(a);
            elseBody = {keep({b})};
            thenEnds = true;
            if (chance(50)) {
                std::swap(thenBody, elseBody);
                thenEnds = false;
            }
        }
        const bool greater = chance(50);
        const int64_t edge = between(0, 9);
        h.body = {ifElse(binary(greater ? ">" : "<", readName(c), lit(edge)), thenBody, elseBody)};
        program.helpers.push_back(h);

        // The arguments: fresh locals holding copies, or constants.
        std::vector<StmtPtr> out;
        auto call = make(Expr::Kind::Helper);
        call->op = h.name;
        for (int i = 0; i < 3; ++i) {
            const std::string w = fresh("bw");
            if (chance(25)) {
                const int64_t constant = between(0, 12);
                // A constant that keeps the branch ending the script ends it at the call: the code after
                // the call never runs, and the compiler refuses it (unless another refusal comes first).
                const bool keepsEnding = shape == 5 && i == 2 && (greater ? constant > edge : constant < edge) == thenEnds;
                if (keepsEnding && !program.mustBeRefused.empty()) {
                    out.push_back(declared(w, "auto", binary("+", cloneOf(*source), lit(between(-3, 6)))));
                    call->args.push_back(readName(w));
                    continue;
                }
                if (keepsEnding) {
                    program.mustBeRefused = "the call of " + h.name + " keeps the branch that ends the script";
                    program.refusedWith = "unreachable code: the script always ends before this statement";
                }
                out.push_back(declared(w, "auto", lit(constant)));
            } else {
                out.push_back(declared(w, "auto", binary("+", cloneOf(*source), lit(between(-3, 6)))));
            }
            call->args.push_back(readName(w));
        }
        bindAndCheckResults(out, call, h.results, "bu", "bt");
        return out;
    }
    // Binds the values of a helper call, two by destructuring or one by a declaration, and checks them
    // once; fresh names begin with the prefixes given.
    void bindAndCheckResults(std::vector<StmtPtr>& out, const ExprPtr& call, int results, const std::string& pair,
                             const std::string& single) {
        if (results == 2) {
            auto d = stmt(Stmt::Kind::Destructure);
            d->names = {fresh(pair), fresh(pair)};
            d->value = call;
            out.push_back(d);
            out.push_back(checkedOnce(binary("-", binary("*", readName(d->names[0]), lit(100)), readName(d->names[1]))));
        } else {
            const std::string result = fresh(single);
            out.push_back(declared(result, "auto", call));
            out.push_back(checkedOnce(binary("+", readName(result), lit(between(0, 3)))));
        }
    }

    std::vector<StmtPtr> endingPathOfHelper(const std::string& parameter) {
        auto s = stmt(Stmt::Kind::Return);
        s->value = chance(50) ? lit(0) : binary("==", readName(parameter), lit(between(0, 9)));
        return {s};
    }

    // A helper whose parameters carry the names of the caller's locals it is called with, in another
    // order: some arguments moved, others cloned and read after the call. Inside, a parameter is given
    // a new value (a local's, outside or inside branches, on one path or both) and returned, caps
    // another (a clamp), or is passed on to a nested helper under another parameter's name.
    std::vector<StmtPtr> helperParametersNamedLikeCallerVariables() {
        const auto source = copySource();
        if (!source) return {};
        const std::string stem = fresh("pn");
        std::vector<std::string> names = {stem + "a", stem + "b", stem + "c"};
        std::vector<std::string> params = names, arguments = names;
        std::shuffle(params.begin(), params.end(), rng);
        std::shuffle(arguments.begin(), arguments.end(), rng);
        const std::string& p0 = params[0];
        const std::string& p1 = params[1];
        const std::string& p2 = params[2];
        const auto copyOf = [](const std::string& name) {
            auto e = make(Expr::Kind::Clone);
            e->path.root = name;
            return e;
        };
        const auto keep = [](const std::string& name) {
            auto s = stmt(Stmt::Kind::Keep);
            s->names = {name};
            return s;
        };
        const auto setName = [&](const std::string& name, ExprPtr value) {
            Path target;
            target.root = name;
            return assignTo(target, std::move(value));
        };
        const auto decide = [&](ExprPtr operand) { return binary(chance(50) ? ">" : "<=", std::move(operand), lit(between(0, 12))); };

        Function h;
        h.name = fresh("_pn");
        for (const auto& p : params) h.params.push_back({p, T.integer});
        h.results = 1;
        const int shape = pick(5);
        if (shape == 0) {
            // Each parameter read once, weighted, so that a mix-up shows.
            const std::string r = fresh("pr");
            h.body = {declared(r, "auto", binary("+", binary("+", binary("*", readName(p0), lit(100)),
                                                                  binary("*", readName(p1), lit(10))),
                                                 readName(p2))),
                      keep(r)};
        } else if (shape == 1) {
            // A parameter given a local's value and returned; its argument consumed first or not.
            const std::string l = fresh("pl");
            ExprPtr from = chance(60) ? readName(p0) : copyOf(p2);
            h.body = {declared(l, "auto", binary(chance(50) ? "-" : "*", readName(p1), std::move(from))),
                      setName(p0, readName(l))};
            if (chance(40)) h.body.push_back(setName(p0, binary("+", readName(p0), readName(p2))));
            h.body.push_back(keep(p0));
        } else if (shape == 2) {
            // A parameter given values in branches: both paths, one path, a local declared in the branch,
            // a nested if; returned after it.
            const auto given = [&]() -> std::vector<StmtPtr> {
                if (chance(40)) {
                    const std::string l = fresh("pl");
                    return {declared(l, "auto", binary("*", readName(p1), lit(between(2, 4)))), setName(p0, readName(l))};
                }
                return {setName(p0, binary(chance(50) ? "+" : "-", readName(p0), readName(p1)))};
            };
            const int form = pick(3);
            std::vector<StmtPtr> thenBody = given(), elseBody;
            if (form == 0) {
                elseBody = {setName(p0, binary("*", readName(p1), lit(between(2, 5))))};
            } else if (form == 2) {
                elseBody = {ifElse(decide(copyOf(p0)), given(), {})};
            }
            if (chance(50)) std::swap(thenBody, elseBody);
            h.body = {ifElse(decide(chance(50) ? readName(p2) : copyOf(p2)), thenBody, elseBody), keep(p0)};
        } else if (shape == 3) {
            // A clamp: the result takes another parameter's value on the paths where it passes it.
            const std::string r = fresh("pr");
            const auto cap = [&](const std::string& bound, const std::string& op) {
                return binary(op, copyOf(r), copyOf(bound));
            };
            std::vector<StmtPtr> inner = {ifElse(cap(p1, ">"), {setName(r, readName(p1))}, {})};
            h.body = {declared(r, "auto", readName(p0))};
            if (chance(50)) {
                h.body.push_back(ifElse(cap(p2, "<"), {setName(r, readName(p2))}, inner));
            } else {
                h.body.push_back(inner[0]);
            }
            h.body.push_back(keep(r));
        } else {
            // Passed on to a nested helper whose parameters are named like the outer ones, in another order.
            Function inner;
            inner.name = fresh("_pi");
            inner.params = {{p1, T.integer}, {p0, T.integer}};
            inner.results = 1;
            const std::string ir = fresh("pr");
            inner.body = {declared(ir, "auto", binary("-", binary("*", readName(p1), lit(10)), readName(p0))), keep(ir)};
            program.helpers.push_back(inner);
            auto call = make(Expr::Kind::Helper);
            call->op = inner.name;
            call->args = {readName(p0), readName(p1)};
            const std::string r = fresh("pr");
            h.body = {declared(r, "auto", binary("+", call, binary("*", readName(p2), lit(100)))), keep(r)};
        }
        program.helpers.push_back(h);

        // The caller's locals, named like the parameters; each goes to the call moved or cloned, a
        // cloned one read after the call.
        std::vector<StmtPtr> out;
        for (const auto& n : names) out.push_back(declared(n, "auto", binary("+", cloneOf(*source), lit(between(-3, 9)))));
        auto call = make(Expr::Kind::Helper);
        call->op = h.name;
        std::vector<std::string> live;
        for (const auto& n : arguments) {
            if (chance(40)) {
                call->args.push_back(copyOf(n));
                live.push_back(n);
            } else {
                call->args.push_back(readName(n));
            }
        }
        const std::string t = fresh("pt");
        out.push_back(declared(t, "auto", call));
        ExprPtr check = readName(t);
        for (const auto& n : live) check = binary("+", binary("*", check, lit(10)), readName(n));
        out.push_back(checkedOnce(check));
        return out;
    }

    // A struct or array local whose parts the branches of an if give values; each read once after it.
    std::vector<StmtPtr> partsSetInBranches() {
        const auto source = copySource();
        if (!source) return {};
        std::vector<std::string> kinds;
        if (fam.structs) kinds.push_back("P");
        if (fam.arrays) kinds.push_back("int[2]");
        if (kinds.empty()) return {};
        const bool isStruct = oneOf(kinds) == "P";
        const std::string name = fresh(isStruct ? "bs" : "bz");
        if (isStruct) declaredStructs.insert("P");
        const std::vector<std::string> parts = isStruct ? std::vector<std::string>{".x", ".y"}
                                                        : std::vector<std::string>{"[0]", "[1]"};
        std::vector<StmtPtr> out;
        auto value = make(isStruct ? Expr::Kind::List : Expr::Kind::Array);
        for (size_t i = 0; i < parts.size(); ++i) {
            value->args.push_back(chance(50) ? lit(between(0, 9)) : binary("+", cloneOf(*source), lit(between(0, 5))));
        }
        out.push_back(declared(name, isStruct ? "P" : "int[2]", value));
        const auto setPart = [&](const std::string& part) {
            const int r = pick(4);
            ExprPtr v;
            if (r == 0) {
                v = lit(between(-3, 15));
            } else if (r == 1) {
                v = binary("+", cloneOf(*source), lit(between(0, 5)));
            } else {
                v = binary(chance(50) ? "+" : "*", readPath(name, part), chance(50) ? cloneOf(*source) : lit(between(1, 3)));
            }
            return assignTo(pathOf(name, part), v);
        };
        const int shape = isStruct ? pick(3) : pick(4);
        if (shape == 0) {
            out.push_back(ifElse(copyTest(*source), {setPart(parts[0]), setPart(parts[1])}, {setPart(oneOf(parts))}));
        } else if (shape == 1) {
            std::vector<StmtPtr> given = {setPart(oneOf(parts))};
            out.push_back(chance(50) ? ifElse(copyTest(*source), given, {}) : ifElse(copyTest(*source), {}, given));
        } else if (shape == 2) {
            out.push_back(ifElse(copyTest(*source), endingPath(*source), {setPart(oneOf(parts))}));
        } else {
            // Elements chosen by a loop variable.
            auto loop = stmt(Stmt::Kind::For);
            loop->loopVariable = fresh("bj");
            loop->rangeArgs = {2};
            const Path element = elementAt(name, loop->loopVariable);
            auto read = make(Expr::Kind::Read);
            read->path = element;
            std::vector<StmtPtr> elseBody;
            if (chance(60)) {
                auto again = make(Expr::Kind::Read);
                again->path = element;
                elseBody.push_back(assignTo(element, binary("*", again, lit(2))));
            }
            loop->body.push_back(ifElse(copyTest(*source, loop->loopVariable),
                                        {assignTo(element, binary("+", read, lit(between(1, 3))))}, elseBody));
            out.push_back(loop);
        }
        out.push_back(checkedOnce(binary("+", binary("*", readPath(name, parts[0]), lit(100)), readPath(name, parts[1]))));
        return out;
    }

    // A local, a field of a struct local or an element of an array local that only the innermost if of
    // two or three nested ones gives a value (mostly on its else path); read once after the outer if.
    std::vector<StmtPtr> nestedInnerElseWrites() {
        const auto source = copySource();
        if (!source) return {};
        std::vector<std::string> kinds = {"int"};
        if (fam.structs) kinds.push_back("P");
        if (fam.arrays) kinds.push_back("int[2]");
        const std::string kind = oneOf(kinds);
        std::vector<StmtPtr> out;
        std::string name;
        std::string part;  // empty for the local itself
        if (kind == "int") {
            name = fresh("nv");
            const int start = pick(3);
            if (start == 0) {
                out.push_back(declared(name, "int", lit(between(-2, 9))));
            } else if (start == 1) {
                out.push_back(declared(name, "auto", binary("+", lit(between(1, 5)), lit(between(1, 5)))));
            } else {
                out.push_back(declared(name, "auto", binary("+", cloneOf(*source), lit(between(0, 5)))));
            }
        } else {
            const bool isStruct = kind == "P";
            name = fresh(isStruct ? "ns" : "nz");
            if (isStruct) declaredStructs.insert("P");
            auto value = make(isStruct ? Expr::Kind::List : Expr::Kind::Array);
            for (int i = 0; i < 2; ++i) {
                value->args.push_back(chance(40) ? lit(between(0, 9)) : binary("+", cloneOf(*source), lit(between(0, 5))));
            }
            out.push_back(declared(name, kind, value));
            part = isStruct ? (chance(50) ? ".x" : ".y") : (chance(50) ? "[0]" : "[1]");
        }
        const auto set = [&] {
            ExprPtr v;
            const int r = pick(4);
            if (r == 0) {
                v = lit(between(-3, 15));
            } else if (r == 1) {
                v = binary("+", cloneOf(*source), lit(between(0, 5)));
            } else {
                v = binary(chance(50) ? "+" : "*", readPath(name, part), chance(50) ? cloneOf(*source) : lit(between(1, 3)));
            }
            return assignTo(pathOf(name, part), v);
        };
        const std::function<StmtPtr(int)> level = [&](int d) -> StmtPtr {
            std::vector<StmtPtr> deeper = {d == 1 ? set() : level(d - 1)};
            std::vector<StmtPtr> other;
            if (chance(d == 1 ? 30 : 20)) other.push_back(set());
            return chance(70) ? ifElse(copyTest(*source), other, deeper) : ifElse(copyTest(*source), deeper, other);
        };
        out.push_back(level(2 + pick(2)));
        out.push_back(checkedOnce(binary("+", readPath(name, part), lit(between(0, 3)))));
        return out;
    }

    // A part of a fresh local (a field, an element, a field's element, a nested struct's field) whose
    // value is moved before an if, by the condition, into a name, with its struct into a helper or
    // with Move, and given a value again on every path (some by a loop variable's index); read once
    // after. Given one on one path only, it is consumed after the if: a program the compiler must
    // refuse at that read.
    std::vector<StmtPtr> partsConsumedBeforeIf() {
        const auto source = copySource();
        if (!source) return {};
        struct Kind {
            std::string type, stem;
            std::vector<std::string> parts;
        };
        std::vector<Kind> kinds;
        if (fam.structs) kinds.push_back({"P", "cs", {".x", ".y"}});
        if (fam.arrays) kinds.push_back({"int[2]", "cz", {"[0]", "[1]"}});
        if (fam.structs && fam.nestedStructs) {
            kinds.push_back({"Q", "cq", {".p.x", ".p.y", ".z"}});
            kinds.push_back({"R", "cr", {".a[0]", ".a[1]", ".b"}});
        }
        if (kinds.empty()) return {};
        const Kind kind = oneOf(kinds);
        if (kind.type == "Q") declaredStructs.insert("P");
        if (kind.type != "int[2]") declaredStructs.insert(kind.type);
        const std::string name = fresh(kind.stem);
        const bool isArray = kind.type == "int[2]";
        const bool refuse = program.mustBeRefused.empty() && chance(20);
        std::vector<StmtPtr> out;
        auto value = make(isArray ? Expr::Kind::Array : Expr::Kind::List);
        for (size_t i = 0; i < kind.parts.size(); ++i) value->args.push_back(binary("+", cloneOf(*source), lit(between(0, 5))));
        out.push_back(declared(name, kind.type, value));

        // Elements chosen by a loop variable, the condition moving each in turn.
        if (isArray && chance(25)) {
            auto loop = stmt(Stmt::Kind::For);
            loop->loopVariable = fresh("cj");
            loop->rangeArgs = {2};
            const Path element = elementAt(name, loop->loopVariable);
            auto read = make(Expr::Kind::Read);
            read->path = element;
            static const std::vector<std::string> ops = {"<", ">", "==", "!="};
            const auto given = [&] {
                return assignTo(element, chance(50) ? lit(between(-3, 15)) : binary("+", cloneOf(*source), readName(loop->loopVariable)));
            };
            std::vector<StmtPtr> elseBody;
            if (!refuse) elseBody.push_back(given());
            loop->body.push_back(ifElse(binary(oneOf(ops), read, lit(between(0, 12))), {given()}, elseBody));
            out.push_back(loop);
            out.push_back(checkedOnce(binary("+", binary("*", readPath(name, "[0]"), lit(100)), readPath(name, "[1]"))));
            if (refuse) {
                program.mustBeRefused = name + "[0] is read after the loop, given a value on one path of its if only";
                program.refusedWith = "Array element '" + name + "[0]' has been consumed";
            }
            return out;
        }

        const std::string part = oneOf(kind.parts);
        // How the part's value goes before the if; what holds it then, if anything.
        std::string held;
        ExprPtr condition = copyTest(*source);
        const int way = pick(kind.type == "P" ? 4 : 3);
        if (way == 0) {
            static const std::vector<std::string> ops = {"<", ">", "<=", ">=", "==", "!="};
            condition = binary(oneOf(ops), readPath(name, part), lit(between(0, 12)));
        } else if (way == 1 || way == 2) {
            held = fresh("cm");
            out.push_back(declared(held, "auto", way == 1 ? readPath(name, part) : callOf("Move", {readPath(name, part)})));
        } else {
            // The whole struct into a helper that sums its fields.
            Function h;
            h.name = fresh("_cp");
            h.params = {{"v", T.P}};
            h.results = 1;
            auto sum = stmt(Stmt::Kind::Declare);
            sum->name = "k";
            sum->typeText = "auto";
            sum->value = binary("+", readPath("v", ".x"), readPath("v", ".y"));
            auto keep = stmt(Stmt::Kind::Keep);
            keep->names = {"k"};
            h.body = {sum, keep};
            program.helpers.push_back(h);
            held = fresh("cm");
            auto call = make(Expr::Kind::Helper);
            call->op = h.name;
            call->args = {readName(name)};
            out.push_back(declared(held, "auto", call));
        }
        // Each path reads the held value at most once.
        const auto given = [&](bool mayReadHeld) {
            ExprPtr v;
            const int r = pick(4);
            if (r == 0) {
                v = lit(between(-3, 15));
            } else if (r == 1 || held.empty() || !mayReadHeld) {
                v = binary("+", cloneOf(*source), lit(between(0, 5)));
            } else {
                v = binary(chance(50) ? "+" : "*", readName(held), lit(between(1, 4)));
            }
            return assignTo(pathOf(name, part), v);
        };
        std::vector<StmtPtr> thenBody = {given(true)};
        std::vector<StmtPtr> elseBody;
        if (!refuse) elseBody.push_back(given(true));
        if (chance(30)) {
            // The other path's write one if further in.
            std::vector<StmtPtr> inner = {ifElse(copyTest(*source), {given(true)}, refuse ? std::vector<StmtPtr>{} : std::vector<StmtPtr>{given(true)})};
            elseBody = inner;
        }
        out.push_back(chance(50) ? ifElse(condition, thenBody, elseBody) : ifElse(condition, elseBody, thenBody));
        out.push_back(checkedOnce(binary("+", readPath(name, part), lit(between(0, 3)))));
        if (refuse) {
            const std::string text = pathOf(name, part).text();
            program.mustBeRefused = text + " is read after the if, given a value on one path only";
            program.refusedWith = isArray ? "Array element '" + text + "' has been consumed"
                                          : "Field '" + text + "' has been consumed and cannot be used again";
        }
        return out;
    }

    // ---- ifs decided while compiling ----
    // A condition whose value the compiler knows: `known` (a literal, a local or a part holding the
    // constant `value`) compared with a literal, or alone, so that it is `truth`.
    ExprPtr decidedTest(bool truth, ExprPtr known, int64_t value, bool mayStandAlone) {
        if (mayStandAlone && (value != 0) == truth && chance(30)) return known;
        static const std::vector<std::string> ops = {"<", ">", "<=", ">=", "==", "!="};
        const int64_t k = chance(25) ? value : between(-3, 12);
        std::vector<std::string> fitting;
        for (const auto& op : ops) {
            const bool holds = op == "<" ? value < k : op == ">" ? value > k : op == "<=" ? value <= k
                             : op == ">=" ? value >= k : op == "==" ? value == k : value != k;
            if (holds == truth) fitting.push_back(op);
        }
        return binary(oneOf(fitting), std::move(known), lit(k));
    }
    // Literal arithmetic, or (with `local` declared first) a local holding a constant.
    ExprPtr decidedCondition(bool truth, std::vector<StmtPtr>& before) {
        const int64_t value = between(-2, 9);
        if (chance(40)) {
            const std::string q = fresh("dq");
            if (chance(50)) {
                before.push_back(declared(q, "auto", lit(value)));
            } else {
                // Written twice: folding leaves it alone; the analysis and code generation know it.
                before.push_back(declared(q, "int", lit(between(0, 3))));
                Path target;
                target.root = q;
                before.push_back(assignTo(target, lit(value)));
            }
            return decidedTest(truth, readName(q), value, true);
        }
        // Literal arithmetic, which folding turns into that literal.
        const int64_t a = between(0, 6), b = between(0, 4);
        const bool plus = chance(50);
        return decidedTest(truth, binary(plus ? "+" : "*", lit(a), lit(b)), plus ? a + b : a * b, false);
    }
    StmtPtr decidedIf(bool truth, ExprPtr condition, std::vector<StmtPtr> kept, std::vector<StmtPtr> other) {
        if (truth && other.empty()) {
            // Decided, the if needs no else.
            auto s = stmt(Stmt::Kind::If);
            s->condition = std::move(condition);
            s->thenBody = std::move(kept);
            return s;
        }
        return truth ? ifElse(std::move(condition), std::move(kept), std::move(other))
                     : ifElse(std::move(condition), std::move(other), std::move(kept));
    }

    std::vector<StmtPtr> decidedIfs() {
        const auto source = copySource();
        if (!source) return {};
        const int shape = pick(20);
        if (shape < 4) return decidedOuterConstant(*source);
        if (shape < 8) return decidedByPart(*source);
        if (shape < 14) return decidedInHelper(*source);
        if (shape < 17) return decidedInLoop(*source);
        return decidedGuard(*source);
    }

    // An outer local given a value by the kept branch (a constant, read several times after it, or a
    // stack value, read once); the other branch gives another or nothing.
    std::vector<StmtPtr> decidedOuterConstant(const std::pair<std::string, std::string>& source) {
        std::vector<StmtPtr> out;
        const std::string name = fresh("dk");
        const int start = pick(3);
        out.push_back(declared(name, start == 0 ? "int" : "auto",
                               start == 0   ? lit(between(-2, 9))
                               : start == 1 ? binary("+", lit(between(1, 4)), lit(between(1, 4)))
                                            : binary("+", cloneOf(source), lit(between(0, 5)))));
        Path target;
        target.root = name;
        const bool constant = chance(75);
        ExprPtr keptValue = binary("+", cloneOf(source), lit(between(1, 5)));
        if (constant) keptValue = chance(50) ? lit(between(-3, 15)) : binary("*", lit(between(1, 4)), lit(between(1, 4)));
        std::vector<StmtPtr> kept = {assignTo(target, keptValue)};
        const bool truth = chance(50);
        if (chance(25)) {
            // Nested: a second decided if holds the write.
            const bool inner = chance(50);
            std::vector<StmtPtr> before;
            ExprPtr condition = decidedCondition(inner, before);
            kept = before;
            kept.push_back(decidedIf(inner, condition, {assignTo(target, keptValue)},
                                     {assignTo(target, binary("+", cloneOf(source), lit(7)))}));
        }
        std::vector<StmtPtr> other;
        if (!truth || chance(50)) {
            ExprPtr otherValue = chance(50) ? lit(between(20, 30)) : binary("-", cloneOf(source), lit(between(1, 5)));
            other.push_back(assignTo(target, otherValue));
        }
        ExprPtr condition = decidedCondition(truth, out);
        out.push_back(decidedIf(truth, condition, kept, other));
        if (constant) {
            out.push_back(checkedOnce(binary("+", binary("*", readName(name), lit(between(2, 5))), readName(name))));
            out.push_back(checkedOnce(binary("-", readName(name), lit(between(0, 3)))));
        } else {
            out.push_back(checkedOnce(binary("+", readName(name), lit(between(0, 3)))));
        }
        return out;
    }

    // A part holding a constant decides the if (an element or a field written with it, or an element of
    // an array of literals that folding knows); the branch that never runs moves a value that code after
    // the if reads.
    std::vector<StmtPtr> decidedByPart(const std::pair<std::string, std::string>& source) {
        std::vector<std::string> kinds = {"folded"};
        if (fam.arrays) kinds.push_back("element");
        if (fam.structs) kinds.push_back("field");
        const std::string kind = oneOf(kinds);
        std::vector<StmtPtr> out;
        const bool truth = chance(50);
        const int64_t value = between(-2, 9);
        const auto copy = [&](int64_t add) { return binary("+", cloneOf(source), lit(add)); };
        ExprPtr known;
        std::pair<std::string, std::string> keptMoves, otherMoves;  // (root, suffix)
        std::string constantRoot, constantSuffix;
        if (kind == "element") {
            const std::string z = fresh("dz");
            auto values = make(Expr::Kind::Array);
            values->args = {copy(1), copy(2), copy(3)};
            out.push_back(declared(z, "int[3]", values));
            out.push_back(assignTo(pathOf(z, "[1]"), lit(value)));
            const bool first = chance(50);
            keptMoves = {z, first ? "[0]" : "[2]"};
            otherMoves = {z, first ? "[2]" : "[0]"};
            constantRoot = z;
            constantSuffix = "[1]";
        } else if (kind == "field") {
            declaredStructs.insert("P");
            const std::string sname = fresh("ds");
            auto values = make(Expr::Kind::List);
            values->args = {copy(1), copy(2)};
            out.push_back(declared(sname, "P", values));
            out.push_back(assignTo(pathOf(sname, ".y"), lit(value)));
            const std::string m = fresh("dm");
            out.push_back(declared(m, "auto", copy(4)));
            const bool fieldKept = chance(50);
            keptMoves = fieldKept ? std::make_pair(sname, std::string(".x")) : std::make_pair(m, std::string());
            otherMoves = fieldKept ? std::make_pair(m, std::string()) : std::make_pair(sname, std::string(".x"));
            constantRoot = sname;
            constantSuffix = ".y";
        } else {
            const std::string c = fresh("dc");
            auto values = make(Expr::Kind::Array);
            const int at = pick(3);
            for (int i = 0; i < 3; ++i) values->args.push_back(lit(i == at ? value : between(-2, 9)));
            out.push_back(declared(c, "int[3]", values));
            const std::string m = fresh("dm"), n = fresh("dn");
            out.push_back(declared(m, "auto", copy(1)));
            out.push_back(declared(n, "auto", copy(2)));
            keptMoves = {m, ""};
            otherMoves = {n, ""};
            constantRoot = c;
            constantSuffix = "[" + std::to_string(at) + "]";
        }
        ExprPtr condition = decidedTest(truth, readPath(constantRoot, constantSuffix), value, true);
        out.push_back(decidedIf(truth, condition, {checkedOnce(readPath(keptMoves.first, keptMoves.second))},
                                {checkedOnce(readPath(otherMoves.first, otherMoves.second))}));
        // What the other branch would have moved is still there, and the constant reads again.
        out.push_back(checkedOnce(binary("+", binary("*", readPath(otherMoves.first, otherMoves.second), lit(100)),
                                         readPath(constantRoot, constantSuffix))));
        return out;
    }

    // A helper whose decided if returns a pair declared in either order (a constant among them), one
    // constant or computed value, or gives a local its value before the final return.
    std::vector<StmtPtr> decidedInHelper(const std::pair<std::string, std::string>& source) {
        Function h;
        h.name = fresh("_dh");
        const std::string a = fresh("da"), b = fresh("db");
        h.params = {{a, T.integer}, {b, T.integer}};
        const auto keep = [](std::vector<std::string> names) {
            auto s = stmt(Stmt::Kind::Keep);
            s->names = std::move(names);
            return s;
        };
        const bool truth = chance(50);
        std::vector<StmtPtr> before;
        ExprPtr condition = decidedCondition(truth, before);
        const int shape = pick(3);
        std::vector<StmtPtr> kept, other;
        if (shape == 0) {
            h.results = 2;
            const std::string x = fresh("dx"), y = fresh("dy");
            std::vector<StmtPtr> decls = {declared(x, "auto", binary("*", readName(a), lit(between(1, 4)))),
                                          declared(y, "auto", binary("+", readName(b), lit(between(0, 5))))};
            if (chance(50)) std::swap(decls[0], decls[1]);
            kept = decls;
            std::vector<std::string> listed = {x, y};
            if (chance(35)) {
                // A constant in the list in place of one of them (whose parameter is then dropped).
                const std::string c = fresh("dc");
                ExprPtr constantValue = chance(50) ? lit(between(0, 12)) : binary("+", lit(3), lit(4));
                kept.insert(kept.begin() + pick(3), declared(c, "auto", constantValue));
                listed[static_cast<size_t>(pick(2))] = c;
            }
            if (chance(50)) std::swap(listed[0], listed[1]);
            kept.push_back(keep(listed));
            other = {keep({b, a})};
        } else if (shape == 1) {
            h.results = 1;
            const std::string x = fresh("dx");
            if (chance(50)) {
                kept = {declared(x, "auto", lit(between(0, 12))), keep({x})};
            } else {
                kept = {declared(x, "auto", binary("-", readName(a), readName(b))), keep({x})};
            }
            other = {keep({a})};
        } else {
            // The kept branch gives a local of the body its value; the final return follows the if.
            h.results = 1;
            const std::string r = fresh("dr");
            before.insert(before.begin(), declared(r, "auto", lit(0)));
            Path target;
            target.root = r;
            kept = {assignTo(target, chance(50) ? lit(between(1, 12)) : binary("+", readName(a), readName(b)))};
            other = {assignTo(target, binary("*", readName(b), lit(2)))};
            h.body = before;
            h.body.push_back(decidedIf(truth, condition, kept, other));
            h.body.push_back(keep({r}));
        }
        if (h.body.empty()) {
            h.body = before;
            if (chance(25)) {
                // Nested: the kept branch is itself a decided if.
                const bool inner = chance(50);
                std::vector<StmtPtr> innerBefore;
                ExprPtr innerCondition = decidedCondition(inner, innerBefore);
                innerBefore.push_back(decidedIf(inner, innerCondition, kept, other));
                kept = innerBefore;
            }
            h.body.push_back(decidedIf(truth, condition, kept, other.empty() ? std::vector<StmtPtr>{} : other));
        }
        program.helpers.push_back(h);

        std::vector<StmtPtr> out;
        auto call = make(Expr::Kind::Helper);
        call->op = h.name;
        for (int i = 0; i < 2; ++i) {
            const std::string w = fresh("dw");
            ExprPtr argument = chance(20) ? lit(between(0, 12)) : binary("+", cloneOf(source), lit(between(-3, 6)));
            out.push_back(declared(w, "auto", argument));
            call->args.push_back(readName(w));
        }
        bindAndCheckResults(out, call, h.results, "du", "dt");
        return out;
    }

    // Ifs the loop variable decides in each unrolled iteration; a nested one that no iteration takes
    // would move a value read after the loop.
    std::vector<StmtPtr> decidedInLoop(const std::pair<std::string, std::string>& source) {
        std::vector<StmtPtr> out;
        const std::string acc = fresh("dacc"), m = fresh("dm");
        out.push_back(declared(acc, "auto", chance(50) ? lit(0) : binary("+", cloneOf(source), lit(1))));
        out.push_back(declared(m, "auto", binary("+", cloneOf(source), lit(between(1, 5)))));
        auto loop = stmt(Stmt::Kind::For);
        loop->loopVariable = fresh("dj");
        const int64_t n = between(2, 4);
        loop->rangeArgs = {n};
        Path target;
        target.root = acc;
        const int64_t chosen = between(0, n - 1);
        static const std::vector<std::string> ops = {"==", "<", ">="};
        auto test = binary(oneOf(ops), readName(loop->loopVariable), lit(chosen));
        std::vector<StmtPtr> taken = {assignTo(target, binary("+", readName(acc), cloneOf(source)))};
        std::vector<StmtPtr> otherwise = {assignTo(target, binary("+", readName(acc), readName(loop->loopVariable)))};
        if (chance(50)) {
            // Never taken: the loop variable stays below n.
            auto never = stmt(Stmt::Kind::If);
            never->condition = binary(">", readName(loop->loopVariable), lit(n + between(0, 3)));
            never->thenBody = {checkedOnce(readName(m))};
            never->elseBody = otherwise;
            otherwise = {never};
        }
        loop->body.push_back(ifElse(test, taken, otherwise));
        out.push_back(loop);
        out.push_back(checkedOnce(binary("-", readName(acc), lit(between(0, 3)))));
        out.push_back(checkedOnce(binary("*", readName(m), lit(2))));
        return out;
    }

    // A decided if whose kept branch ends the script, inside a branch of an if decided at run time: the
    // script goes on from the other branch.
    std::vector<StmtPtr> decidedGuard(const std::pair<std::string, std::string>& source) {
        std::vector<StmtPtr> out;
        const std::string g = fresh("dg");
        out.push_back(declared(g, "auto", binary("+", cloneOf(source), lit(between(0, 5)))));
        const bool truth = chance(50);
        std::vector<StmtPtr> inner;
        ExprPtr condition = decidedCondition(truth, inner);
        auto ending = stmt(Stmt::Kind::Return);
        ending->value = binary("==", readName(g), lit(between(0, 9)));
        inner.push_back(decidedIf(truth, condition, {ending}, {checkedOnce(readName(g))}));
        Path target;
        target.root = g;
        std::vector<StmtPtr> going = {assignTo(target, binary("+", readName(g), lit(1)))};
        out.push_back(chance(50) ? ifElse(copyTest(source), inner, going) : ifElse(copyTest(source), going, inner));
        out.push_back(checkedOnce(binary("+", readName(g), lit(between(0, 3)))));
        return out;
    }

    // A struct local given whole structs: a fresh struct parameter or local, or a brace list of another
    // struct's fields; outside an if, in one branch or both, beside a branch that ends the script, the
    // largest element of a struct array across an unrolled loop, or in a helper's branches. The local
    // starts with constants, stack values or a whole struct, or with values read away; it is read once
    // after.
    std::vector<StmtPtr> wholeStructAssignment() {
        const auto source = copySource();
        if (!source || !fam.structs) return {};
        declaredStructs.insert("P");
        std::vector<StmtPtr> out;
        const auto addParameter = [&](const std::string& name, const TypeRef& type) {
            auto& params = program.main.params;
            params.insert(params.begin() + pick(static_cast<int>(params.size()) + 1), {name, type});
        };
        // A parameter, or a local holding a copy and a constant.
        const auto newSource = [&]() {
            if (chance(50)) {
                const std::string name = fresh("wp");
                addParameter(name, T.P);
                return name;
            }
            const std::string name = fresh("wl");
            auto value = make(Expr::Kind::List);
            value->args = {binary("+", cloneOf(*source), lit(between(0, 5))), lit(between(-2, 9))};
            if (chance(50)) std::swap(value->args[0], value->args[1]);
            out.push_back(declared(name, "P", value));
            return name;
        };
        const auto startValue = [&](bool constants) {
            auto value = make(Expr::Kind::List);
            if (constants) {
                value->args = {lit(between(-2, 9)), lit(between(-2, 9))};
            } else {
                value->args = {binary("+", cloneOf(*source), lit(between(0, 5))),
                               chance(50) ? lit(between(0, 9)) : binary("*", cloneOf(*source), lit(between(1, 3)))};
            }
            return value;
        };
        const auto whole = [&](const std::string& target, const std::string& from) {
            if (chance(65)) return assignTo(pathOf(target, ""), readName(from));
            auto list = make(Expr::Kind::List);
            list->args = {readPath(from, ".x"), readPath(from, ".y")};
            if (chance(50)) std::swap(list->args[0], list->args[1]);
            return assignTo(pathOf(target, ""), list);
        };
        const auto larger = [&](const std::string& a, const std::string& b) {
            return binary(chance(50) ? ">" : "<=", cloneOf({a, ".x"}), cloneOf({b, ".x"}));
        };
        const auto readAfter = [&](const std::string& name) {
            return binary("+", binary("*", readPath(name, ".x"), lit(100)), readPath(name, ".y"));
        };

        const int shape = pick(7);
        if (shape == 6) {
            // In a helper: its local takes one struct parameter or the other.
            Function h;
            h.name = fresh("_wh");
            const std::string a = fresh("wha"), b = fresh("whb"), c = fresh("whc"), best = fresh("wt"),
                              result = fresh("wr");
            h.params = {{a, T.P}, {b, T.P}, {c, T.integer}};
            h.results = 1;
            auto start = make(Expr::Kind::List);
            start->args = {readName(c), lit(between(-2, 9))};
            if (chance(50)) std::swap(start->args[0], start->args[1]);
            std::vector<StmtPtr> thenBody = {whole(best, a)};
            std::vector<StmtPtr> elseBody = {whole(best, b)};
            if (chance(30)) (chance(50) ? thenBody : elseBody).clear();
            auto keep = stmt(Stmt::Kind::Keep);
            keep->names = {result};
            h.body = {declared(best, "P", start), ifElse(larger(a, b), thenBody, elseBody),
                      declared(result, "auto", readAfter(best)), keep};
            program.helpers.push_back(h);
            auto call = make(Expr::Kind::Helper);
            call->op = h.name;
            const std::string x = newSource(), y = newSource(), k = fresh("wk");
            out.push_back(declared(k, "auto", binary("+", cloneOf(*source), lit(between(0, 5)))));
            call->args = {readName(x), readName(y), readName(k)};
            const std::string got = fresh("wr");
            out.push_back(declared(got, "auto", call));
            out.push_back(checkedOnce(binary("+", readName(got), lit(between(0, 3)))));
            return out;
        }
        // A path that does not write the local leaves what it held: with values read away, only the
        // shapes that write it on every path going on read it after.
        const bool everyPathWrites = shape == 0 || shape == 1 || shape == 3 || shape == 4;
        const int start = everyPathWrites ? pick(5) : pick(3);
        const std::string target = fresh("wt");
        if (start == 2) {
            out.push_back(declared(target, "auto", readName(newSource())));
        } else {
            out.push_back(declared(target, "P", startValue(start == 0)));
        }
        if (start == 3) out.push_back(checkedOnce(binary("+", readPath(target, ".x"), readPath(target, ".y"))));
        if (start == 4) out.push_back(checkedOnce(readPath(target, chance(50) ? ".x" : ".y")));
        if (shape == 0) {
            out.push_back(whole(target, newSource()));
        } else if (shape == 1) {
            // Both branches.
            const std::string a = newSource(), b = newSource();
            out.push_back(ifElse(larger(a, b), {whole(target, a)}, {whole(target, b)}));
        } else if (shape == 2) {
            // One branch only.
            std::vector<StmtPtr> given = {whole(target, newSource())};
            out.push_back(chance(50) ? ifElse(copyTest(*source), given, {}) : ifElse(copyTest(*source), {}, given));
        } else if (shape == 3) {
            // Beside a branch that ends the script.
            std::vector<StmtPtr> going = {whole(target, newSource())};
            out.push_back(chance(50) ? ifElse(copyTest(*source), endingPath(*source), going)
                                     : ifElse(copyTest(*source), going, endingPath(*source)));
        } else if (shape == 4) {
            // Outside, then again in one branch.
            out.push_back(whole(target, newSource()));
            std::vector<StmtPtr> given = {whole(target, newSource())};
            out.push_back(chance(50) ? ifElse(copyTest(*source), given, {}) : ifElse(copyTest(*source), {}, given));
        } else {
            // The largest element of a struct array, across an unrolled loop.
            const std::string array = fresh("wq");
            addParameter(array, T.points2);
            auto loop = stmt(Stmt::Kind::For);
            loop->loopVariable = fresh("wj");
            loop->rangeArgs = {2};
            const Path element = elementAt(array, loop->loopVariable);
            Path elementX = element;
            Step field;
            field.isField = true;
            field.field = "x";
            elementX.steps.push_back(field);
            auto test = make(Expr::Kind::Clone);
            test->path = elementX;
            auto read = make(Expr::Kind::Read);
            read->path = element;
            loop->body.push_back(ifElse(binary(">", test, cloneOf({target, ".x"})), {assignTo(pathOf(target, ""), read)}, {}));
            out.push_back(loop);
        }
        out.push_back(checkedOnce(readAfter(target)));
        return out;
    }

    // ---- fields, elements and structs written where an if is decided while compiling ----
    // Self-contained groups like those of valuesChosenByIfs (fresh locals, parameters and helpers, outer
    // values only cloned), drawn from a generator of their own so that the other families write the same
    // programs with these on or off.
    std::mt19937_64 decidedRng;

    std::vector<StmtPtr> writtenWhereDecided() {
        std::swap(rng, decidedRng);
        std::vector<StmtPtr> out;
        const int r = pick(100);
        if (fam.partsInDecidedIfs && r < 20) {
            out = partsInDecidedIfs();
        } else if (fam.elementsPassedWholeThenBraces && r >= 20 && r < 28) {
            out = elementsPassedWholeThenBraces();
        } else if (fam.helperConstantDecides && r >= 28 && r < 38) {
            out = helperConstantDecides();
        } else if (fam.helperStructParameterWrites && r >= 38 && r < 50) {
            out = helperStructParameterWrites();
        } else if (fam.typedHelperResults && r >= 50 && r < 57) {
            out = typedHelperResults();
        } else if (fam.constantFieldsMoveWithStructs && r >= 57 && r < 67) {
            out = constantFieldsMoveWithStructs();
        } else if (fam.constantsBoundFromParts && r >= 67 && r < 79) {
            out = constantsBoundFromParts();
        }
        std::swap(rng, decidedRng);
        return out;
    }

    // A new parameter of f, somewhere among the others; the rest of the program never reads it.
    void newParameter(const std::string& name, const TypeRef& type) {
        auto& params = program.main.params;
        params.insert(params.begin() + pick(static_cast<int>(params.size()) + 1), {name, type});
    }
    static StmtPtr keepOf(std::vector<std::string> names) {
        auto s = stmt(Stmt::Kind::Keep);
        s->names = std::move(names);
        return s;
    }
    static StmtPtr deleted(ExprPtr what) {
        auto s = stmt(Stmt::Kind::CallHelper);
        s->value = callOf("Delete", {std::move(what)});
        return s;
    }
    // An if with no else, which only an if decided while compiling may be.
    static StmtPtr ifOnly(ExprPtr condition, std::vector<StmtPtr> thenBody) {
        auto s = stmt(Stmt::Kind::If);
        s->condition = std::move(condition);
        s->thenBody = std::move(thenBody);
        return s;
    }
    // A condition decided while compiling that is `truth`: two literals compared, literal arithmetic, or a
    // name holding a constant (declared into `before`).
    ExprPtr decidedWhere(bool truth, std::vector<StmtPtr>& before) {
        if (chance(35)) {
            const int64_t value = between(0, 5);
            return decidedTest(truth, lit(value), value, false);
        }
        return decidedCondition(truth, before);
    }
    // A helper keeping its int parameter plus a constant: `p.x = _fi(p.x)`.
    std::string incrementHelper() {
        Function h;
        h.name = fresh("_fi");
        const std::string v = fresh("fa"), r = fresh("fb");
        h.params = {{v, T.integer}};
        h.results = 1;
        h.body = {declared(r, "auto", binary("+", readName(v), lit(between(1, 5)))), keepOf({r})};
        program.helpers.push_back(h);
        return h.name;
    }
    // A helper keeping one value weighed from both fields of its P parameter.
    std::string weighingHelper(const std::string& stem, const std::string& local) {
        Function h;
        h.name = fresh(stem);
        const std::string v = fresh(local), r = fresh(local);
        h.params = {{v, T.P}};
        h.results = 1;
        ExprPtr value = chance(60) ? binary("+", binary("*", readPath(v, ".x"), lit(100)), readPath(v, ".y"))
                                   : binary(chance(50) ? "+" : "-", readPath(v, ".x"), readPath(v, ".y"));
        h.body = {declared(r, "auto", value), keepOf({r})};
        program.helpers.push_back(h);
        return h.name;
    }

    // A struct, an int array or a struct array whose int leaves a decided if writes: a local of copies
    // and literals, or a new parameter.
    struct DecidedTarget {
        std::string root;
        std::string kind;  // "P", "ints" or "P[2]"
        int count = 0;     // elements of an array
        std::vector<std::string> leaves;
    };
    DecidedTarget decidedTarget(const std::pair<std::string, std::string>& source, bool stackValues,
                                std::vector<StmtPtr>& out) {
        std::vector<std::string> kinds;
        if (fam.structs) kinds.push_back("P");
        if (fam.arrays) kinds.push_back("ints");
        if (fam.structs && fam.structArrays) kinds.push_back("P[2]");
        DecidedTarget target;
        if (kinds.empty()) return target;
        target.kind = oneOf(kinds);
        if (target.kind == "P[2]") {
            target.root = fresh("fe");
            target.count = 2;
            newParameter(target.root, T.points2);
            target.leaves = {"[0].x", "[0].y", "[1].x", "[1].y"};
            return target;
        }
        const bool isStruct = target.kind == "P";
        target.count = isStruct ? 0 : static_cast<int>(between(2, 3));
        const TypeRef type = isStruct ? T.P : target.count == 2 ? T.ints2 : T.ints3;
        for (const auto& leaf : leavesOf("", type)) target.leaves.push_back(leaf.source);
        if (chance(50)) {
            target.root = fresh(isStruct ? "fp" : "fx");
            newParameter(target.root, type);
            return target;
        }
        target.root = fresh(isStruct ? "fs" : "fz");
        if (isStruct) declaredStructs.insert("P");
        auto value = make(isStruct ? Expr::Kind::List : Expr::Kind::Array);
        for (size_t i = 0; i < target.leaves.size(); ++i) {
            if (!stackValues && chance(30)) {
                value->args.push_back(lit(between(-2, 9)));
            } else {
                value->args.push_back(binary("+", cloneOf(source), lit(between(0, 5))));
            }
        }
        out.push_back(declared(target.root, type->text(), value));
        return target;
    }
    // Every int leaf of the target read once, each weighed apart so that a mix-up shows.
    ExprPtr weighedLeaves(const std::string& root, const std::vector<std::string>& leaves) {
        ExprPtr sum;
        for (const auto& leaf : leaves) {
            sum = sum ? binary("+", binary("*", sum, lit(10)), readPath(root, leaf)) : readPath(root, leaf);
        }
        return sum;
    }
    // The code after the if: the leaves read once, or the struct (or the written element) passed whole to
    // a helper and the other leaves read.
    void readDecidedTarget(const DecidedTarget& target, const std::string& element, std::vector<StmtPtr>& out) {
        const bool structWhole = target.kind == "P" || (target.kind == "P[2]" && !element.empty());
        if (structWhole && chance(35)) {
            const std::string whole = target.kind == "P" ? "" : element;
            auto call = make(Expr::Kind::Helper);
            call->op = weighingHelper("_fw", "fw");
            call->args = {readPath(target.root, whole)};
            const std::string result = fresh("fr");
            out.push_back(declared(result, "auto", call));
            std::vector<std::string> others;
            for (const auto& leaf : target.leaves) {
                if (!whole.empty() && leaf.compare(0, whole.size(), whole) != 0) others.push_back(leaf);
            }
            ExprPtr check = readName(result);
            if (!others.empty()) check = binary("+", binary("*", check, lit(100)), weighedLeaves(target.root, others));
            out.push_back(checkedOnce(check));
            return;
        }
        out.push_back(checkedOnce(weighedLeaves(target.root, target.leaves)));
    }

    // A field, an element, an element's field or a whole struct written in the kept branch of a decided
    // if and read after it.
    std::vector<StmtPtr> partsInDecidedIfs() {
        const auto source = copySource();
        if (!source) return {};
        if (fam.arrays && chance(12)) return uint64ElementInDecidedIf();
        std::vector<StmtPtr> out;
        // How the written part's value goes before the if.
        enum class Before { Nothing, IntoName, Move, DeleteLeaf, DeleteWhole };
        const int b = pick(100);
        Before before = b < 46 ? Before::Nothing : b < 58 ? Before::IntoName : b < 70 ? Before::Move
                      : b < 85 ? Before::DeleteLeaf : Before::DeleteWhole;
        const DecidedTarget target = decidedTarget(*source, before != Before::Nothing, out);
        if (target.root.empty()) return {};
        if (before == Before::Nothing && target.kind != "P" && chance(50)) return decidedTurns(target, *source, out);
        if (before == Before::DeleteWhole && target.kind == "ints") before = Before::DeleteLeaf;

        const std::string leaf = oneOf(target.leaves);
        // The struct the leaf belongs to ("" for the struct itself; "[k]" for an element), none in an int array.
        const std::optional<std::string> whole =
            target.kind == "P" ? std::optional<std::string>("") : target.kind == "P[2]" ? std::optional<std::string>(leaf.substr(0, 3))
                               : std::nullopt;
        const std::string field = whole ? leaf.substr(whole->size()) : "";
        const Path part = pathOf(target.root, leaf);
        std::string held;  // a name holding the moved value, or a stack value given in its place
        if (before == Before::IntoName || before == Before::Move) {
            held = fresh("fm");
            out.push_back(declared(held, "auto", before == Before::Move ? callOf("Move", {readPath(target.root, leaf)})
                                                                         : readPath(target.root, leaf)));
        } else if (before == Before::DeleteLeaf || before == Before::DeleteWhole) {
            held = fresh("fv");
            const bool first = chance(50);
            if (first) out.push_back(declared(held, "auto", binary("+", cloneOf(*source), lit(between(0, 6)))));
            if (before == Before::DeleteWhole) {
                // The whole struct, or each field of it, or the element's fields.
                if (target.kind == "P" && chance(60)) {
                    out.push_back(deleted(readName(target.root)));
                } else {
                    out.push_back(deleted(readPath(target.root, *whole + ".x")));
                    out.push_back(deleted(readPath(target.root, *whole + ".y")));
                }
            } else {
                out.push_back(deleted(readPath(target.root, leaf)));
            }
            if (!first) out.push_back(declared(held, "auto", binary("+", cloneOf(*source), lit(between(0, 6)))));
        }
        const bool moved = before != Before::Nothing;
        const bool deletedBefore = before == Before::DeleteLeaf || before == Before::DeleteWhole;
        int wholeWrites = 0;  // paths that write the whole struct
        // A value for the written leaf on one path: from the held value (read once per path), from the
        // leaf itself when it still holds its value, a copy of the source, a literal or a helper's result.
        const auto leafValue = [&](bool mayReadHeld) -> ExprPtr {
            if (moved) {
                if (!mayReadHeld || (before != Before::IntoName && before != Before::Move && chance(30))) {
                    return chance(50) ? lit(between(-3, 15)) : binary("+", cloneOf(*source), lit(between(1, 7)));
                }
                if (before == Before::DeleteLeaf || before == Before::DeleteWhole) return readName(held);
                const int r = pick(3);
                if (r == 0) return binary("*", readName(held), lit(between(2, 5)));
                if (r == 1) return binary("+", readName(held), lit(between(1, 9)));
                auto call = make(Expr::Kind::Helper);
                call->op = incrementHelper();
                call->args = {readName(held)};
                return call;
            }
            const int r = pick(6);
            if (r == 0) return lit(between(-3, 15));
            if (r == 1) return binary("+", cloneOf(*source), lit(between(1, 7)));
            if (r == 2) return binary("*", readPath(target.root, leaf), lit(between(2, 5)));
            if (r == 3) return binary("+", readPath(target.root, leaf), lit(between(1, 9)));
            auto call = make(Expr::Kind::Helper);
            call->op = incrementHelper();
            call->args = {readPath(target.root, leaf)};
            return call;
        };
        // What a path writes: the leaf, or the whole struct it belongs to (from a brace list, a new
        // parameter or a local).
        const auto writes = [&](bool mayReadHeld) -> std::vector<StmtPtr> {
            const bool wholeWrite = whole && (before == Before::DeleteWhole || (before != Before::Nothing && chance(30)) ||
                                              (before == Before::Nothing && chance(35)));
            if (wholeWrite) ++wholeWrites;
            if (!wholeWrite) {
                std::vector<StmtPtr> given = {assignTo(part, leafValue(mayReadHeld))};
                // A second leaf, still holding its value, written beside it.
                if (!moved && chance(25)) {
                    const std::string other = oneOf(target.leaves);
                    if (other != leaf) {
                        given.push_back(assignTo(pathOf(target.root, other),
                                                 binary("+", readPath(target.root, other), lit(between(1, 4)))));
                    }
                }
                return given;
            }
            if (!moved && chance(40)) {
                std::string from;
                if (chance(50)) {
                    from = fresh("fq");
                    newParameter(from, T.P);
                } else {
                    from = fresh("fl");
                    declaredStructs.insert("P");
                    auto value = make(Expr::Kind::List);
                    value->args = {binary("+", cloneOf(*source), lit(between(0, 5))), lit(between(-2, 9))};
                    if (chance(50)) std::swap(value->args[0], value->args[1]);
                    out.push_back(declared(from, "P", value));
                }
                return {assignTo(pathOf(target.root, *whole), readName(from))};
            }
            auto list = make(Expr::Kind::List);
            ExprPtr mine = leafValue(mayReadHeld);
            ExprPtr other = chance(50) ? lit(between(-2, 9)) : binary("*", cloneOf(*source), lit(between(1, 3)));
            list->args = field == ".x" ? std::vector<ExprPtr>{mine, other} : std::vector<ExprPtr>{other, mine};
            return {assignTo(pathOf(target.root, *whole), list)};
        };

        // Where the decided if stands, and which of its branches is kept.
        const bool truth = chance(55);
        std::vector<StmtPtr> kept = writes(true);
        std::vector<StmtPtr> dead;
        if (!truth || chance(30)) {
            // The branch that never runs writes the part otherwise, or does nothing.
            if (chance(60)) {
                dead = {assignTo(part, lit(between(20, 40)))};
            }
        }
        std::vector<StmtPtr> cond;
        if (chance(25)) {
            // Nested: the kept branch is itself a decided if.
            const bool inner = chance(50);
            std::vector<StmtPtr> innerBefore;
            ExprPtr innerCondition = decidedWhere(inner, innerBefore);
            innerBefore.push_back(decidedIf(inner, innerCondition, kept, {}));
            kept = innerBefore;
        }
        ExprPtr condition = decidedWhere(truth, cond);
        cond.push_back(decidedIf(truth, condition, kept, dead));
        std::vector<StmtPtr> other;
        const bool inBranch = chance(30);
        if (inBranch && (moved || chance(50))) other = writes(true);
        // A part removed by Delete and written on every path by writes of the leaf alone, or a struct-array
        // element's, is a family of its own.
        const bool deletedThenWritten = deletedBefore && (target.kind != "P" || wholeWrites == 0);
        if (inBranch && (!deletedThenWritten || fam.deletedPartsWrittenInBranches)) {
            // Inside a branch of an if decided at run time; the other path gives the moved part a value of
            // its own, or (when nothing moved it) writes it or leaves it.
            out.push_back(chance(50) ? ifElse(copyTest(*source), cond, other) : ifElse(copyTest(*source), other, cond));
        } else {
            out.insert(out.end(), cond.begin(), cond.end());
        }
        readDecidedTarget(target, whole ? *whole : "", out);
        return out;
    }

    // Over an unrolled loop the loop variable decides an if in each turn, so that different turns keep
    // different branches: each writes the element the loop variable chooses (or a field of it).
    std::vector<StmtPtr> decidedTurns(const DecidedTarget& target, const std::pair<std::string, std::string>& source,
                                      std::vector<StmtPtr>& out) {
        auto loop = stmt(Stmt::Kind::For);
        loop->loopVariable = fresh("fj");
        const std::string j = loop->loopVariable;
        const int64_t start = target.count == 3 && chance(30) ? 1 : 0;
        const int64_t end = target.count == 3 && chance(30) ? 2 : target.count;
        loop->rangeArgs = start == 0 ? std::vector<int64_t>{end} : std::vector<int64_t>{start, end};
        const int64_t chosen = between(start, end - 1);
        static const std::vector<std::string> ops = {"==", "!=", "<", ">="};
        const std::string op = oneOf(ops);
        const auto element = [&](const std::string& field) {
            Path p = elementAt(target.root, j);
            if (!field.empty()) {
                Step step;
                step.isField = true;
                step.field = field;
                p.steps.push_back(step);
            }
            return p;
        };
        const auto read = [&](const std::string& field) {
            auto e = make(Expr::Kind::Read);
            e->path = element(field);
            return e;
        };
        const std::string thenField = target.kind == "P[2]" ? (chance(50) ? "x" : "y") : "";
        const std::string elseField = target.kind == "P[2]" ? (chance(50) ? "x" : "y") : "";
        std::vector<StmtPtr> thenBody = {assignTo(element(thenField), binary("*", read(thenField), lit(between(2, 4))))};
        std::vector<StmtPtr> elseBody;
        const int other = pick(10);
        if (other < 3) {
            elseBody = {assignTo(element(elseField), binary("+", read(elseField), lit(between(1, 5))))};
        } else if (other < 5) {
            elseBody = {assignTo(element(elseField), binary("+", read(elseField), readName(j)))};
        } else if (other < 6 && target.kind == "P[2]") {
            // The element written whole.
            auto list = make(Expr::Kind::List);
            list->args = {binary("+", cloneOf(source), readName(j)), lit(between(-2, 9))};
            if (chance(50)) std::swap(list->args[0], list->args[1]);
            elseBody = {assignTo(elementAt(target.root, j), list)};
        }
        loop->body.push_back(elseBody.empty() ? ifOnly(binary(op, readName(j), lit(chosen)), thenBody)
                                              : ifElse(binary(op, readName(j), lit(chosen)), thenBody, elseBody));
        out.push_back(loop);
        readDecidedTarget(target, "", out);
        return out;
    }

    // An element of a uint64[N] parameter read in an if the loop variable decides in each unrolled turn;
    // the sizes of the others summed in the same loop or in another.
    std::vector<StmtPtr> uint64ElementInDecidedIf() {
        std::vector<StmtPtr> out;
        auto type = std::make_shared<Type>();
        type->kind = Type::Kind::Array;
        type->element = T.uint64;
        type->count = static_cast<int>(between(2, 4));
        const int64_t count = type->count;
        const std::string outs = fresh("fo");
        newParameter(outs, type);
        const std::string t = fresh("ft"), k = fresh("fk");
        auto zero = make(Expr::Kind::Hex);
        zero->hex = Bytes(8, 0);
        out.push_back(declared(t, "auto", zero));
        const bool sizes = chance(70);
        if (sizes) out.push_back(declared(k, "int", lit(0)));
        const int64_t chosen = between(0, count - 1);
        const auto loopOver = [&]() {
            auto loop = stmt(Stmt::Kind::For);
            loop->loopVariable = fresh("fj");
            loop->rangeArgs = {count};
            return loop;
        };
        const auto size = [&](const std::string& j) {
            Path target;
            target.root = k;
            auto element = make(Expr::Kind::Read);
            element->path = elementAt(outs, j);
            return assignTo(target, binary("+", readName(k), callOf("Size", {element})));
        };
        auto first = loopOver();
        const std::string j = first->loopVariable;
        auto element = make(Expr::Kind::Read);
        element->path = elementAt(outs, j);
        Path into;
        into.root = t;
        std::vector<StmtPtr> taken = {assignTo(into, element)};
        if (sizes && chance(40)) {
            first->body.push_back(ifElse(binary("==", readName(j), lit(chosen)), taken, {size(j)}));
            out.push_back(first);
        } else {
            first->body.push_back(ifOnly(binary("==", readName(j), lit(chosen)), taken));
            out.push_back(first);
            if (sizes) {
                auto second = loopOver();
                second->body.push_back(ifOnly(binary("!=", readName(second->loopVariable), lit(chosen)),
                                              {size(second->loopVariable)}));
                out.push_back(second);
            }
        }
        if (sizes) out.push_back(checkedOnce(readName(k)));
        auto same = stmt(Stmt::Kind::Verify);
        same->function = "Require";
        same->left = readName(t);
        same->right = hole(true, HoleKind::Equal);
        out.push_back(same);
        return out;
    }

    // A struct-array element passed whole to a helper, then given a brace value on every path of an if
    // decided at run time, or in one branch only with the call in that branch; its fields read after.
    std::vector<StmtPtr> elementsPassedWholeThenBraces() {
        const auto source = copySource();
        if (!source || !fam.structs || !fam.structArrays) return {};
        std::vector<StmtPtr> out;
        const std::string ps = fresh("ep");
        newParameter(ps, T.points2);
        const std::string helper = weighingHelper("_es", "ev");
        const int k = pick(2);
        const std::string element = "[" + std::to_string(k) + "]";
        const std::string other = "[" + std::to_string(1 - k) + "]";
        const std::string t = fresh("et");
        auto call = make(Expr::Kind::Helper);
        call->op = helper;
        call->args = {readPath(ps, element)};
        const auto braces = [&](bool first) {
            const int r = pick(3);
            ExprPtr held = r == 0 ? readName(t) : binary(r == 1 ? "*" : "+", readName(t), lit(between(1, 4)));
            ExprPtr rest = chance(60) ? lit(between(-2, 9)) : binary("+", cloneOf(*source), lit(between(0, 5)));
            auto list = make(Expr::Kind::List);
            list->args = first ? std::vector<ExprPtr>{held, rest} : std::vector<ExprPtr>{rest, held};
            return assignTo(pathOf(ps, element), list);
        };
        const int shape = pick(10);
        if (shape < 4) {
            // Every path.
            out.push_back(declared(t, "auto", call));
            const bool first = chance(50);
            out.push_back(ifElse(copyTest(*source), {braces(first)}, {braces(chance(70) ? !first : first)}));
        } else if (shape < 8) {
            // One branch only, the call in it; the other leaves the element as it was.
            std::vector<StmtPtr> given = {declared(t, "auto", call), braces(chance(50))};
            out.push_back(chance(50) ? ifElse(copyTest(*source), given, {}) : ifElse(copyTest(*source), {}, given));
        } else {
            // Beside a branch that ends the script.
            out.push_back(declared(t, "auto", call));
            std::vector<StmtPtr> going = {braces(chance(50))};
            out.push_back(chance(50) ? ifElse(copyTest(*source), endingPath(*source), going)
                                     : ifElse(copyTest(*source), going, endingPath(*source)));
        }
        if (chance(25)) {
            // The element passed whole again.
            auto again = make(Expr::Kind::Helper);
            again->op = helper;
            again->args = {readPath(ps, element)};
            const std::string result = fresh("er");
            out.push_back(declared(result, "auto", again));
            out.push_back(checkedOnce(binary("+", binary("*", readName(result), lit(100)), readPath(ps, other + ".x"))));
        } else {
            out.push_back(checkedOnce(weighedLeaves(ps, {element + ".x", element + ".y", other + ".x"})));
        }
        return out;
    }

    // A helper whose if tests one of its parameters, with or without else, called with a name holding a
    // constant or with a loop variable (either decides the if at the call), and with a run-time value
    // when it has an else.
    std::vector<StmtPtr> helperConstantDecides() {
        const auto source = copySource();
        if (!source) return {};
        Function h;
        h.name = fresh("_hc");
        const std::string i = fresh("hi"), k = fresh("hk"), r = fresh("hr");
        h.params = {{i, T.integer}, {k, T.integer}};
        const bool kFirst = chance(40);
        if (kFirst) std::swap(h.params[0], h.params[1]);
        h.results = 1;
        static const std::vector<std::string> ops = {"==", "!=", "<", ">", "<=", ">="};
        const int64_t bound = between(0, 2);
        const ExprPtr test = chance(15) ? readName(k) : binary(oneOf(ops), readName(k), lit(bound));
        Path result;
        result.root = r;
        std::vector<StmtPtr> thenBody;
        if (chance(25)) {
            // A local of the branch.
            const std::string m = fresh("hm");
            thenBody = {declared(m, "auto", binary("*", readName(r), lit(between(2, 10)))), assignTo(result, readName(m))};
        } else {
            thenBody = {assignTo(result, binary(chance(70) ? "*" : "+", readName(r), lit(between(2, 10))))};
        }
        const bool withElse = chance(50);
        std::vector<StmtPtr> elseBody;
        if (withElse) elseBody = {assignTo(result, binary(chance(50) ? "+" : "-", readName(r), lit(between(1, 5))))};
        h.body = {declared(r, "auto", chance(80) ? readName(i) : binary("+", readName(i), lit(between(0, 3)))),
                  withElse ? ifElse(test, thenBody, elseBody) : ifOnly(test, thenBody), keepOf({r})};
        program.helpers.push_back(h);

        // The arguments in the helper's order.
        const auto callWith = [&](ExprPtr value, ExprPtr decider) {
            auto call = make(Expr::Kind::Helper);
            call->op = h.name;
            call->args = kFirst ? std::vector<ExprPtr>{decider, value} : std::vector<ExprPtr>{value, decider};
            return call;
        };
        std::vector<StmtPtr> out;
        const int calls = pick(3);
        const bool byName = calls != 1, byLoop = calls != 0;
        if (byName) {
            // A name holding a constant: declared with it, or given it after a first literal.
            const std::string n = fresh("hn"), v = fresh("hv"), u = fresh("hu");
            const int64_t constant = between(-1, 3);
            out.push_back(declared(n, chance(50) ? "auto" : "int", lit(chance(40) ? constant + 5 : constant)));
            if (out.back()->value->number != constant) {
                Path again;
                again.root = n;
                out.push_back(assignTo(again, lit(constant)));
            }
            out.push_back(declared(v, "auto", binary("+", cloneOf(*source), lit(between(-2, 6)))));
            out.push_back(declared(u, "auto", callWith(readName(v), readName(n))));
            out.push_back(checkedOnce(binary("+", readName(u), lit(between(0, 3)))));
        }
        if (byLoop) {
            // The loop variable: the elements of an array, each through the helper, or the accumulator.
            const int64_t count = between(2, 3);
            const TypeRef type = count == 2 ? T.ints2 : T.ints3;
            const bool elements = fam.arrays && chance(80);
            std::string xs;
            if (elements && chance(50)) {
                xs = fresh("hx");
                newParameter(xs, type);
            } else if (elements) {
                xs = fresh("hz");
                auto value = make(Expr::Kind::Array);
                for (int64_t e = 0; e < count; ++e) value->args.push_back(binary("+", cloneOf(*source), lit(between(0, 5))));
                out.push_back(declared(xs, type->text(), value));
            }
            const std::string acc = fresh("ht");
            out.push_back(declared(acc, chance(50) ? "auto" : "int", lit(between(0, 2))));
            auto loop = stmt(Stmt::Kind::For);
            loop->loopVariable = fresh("hj");
            loop->rangeArgs = {count};
            Path target;
            target.root = acc;
            if (elements) {
                auto element = make(Expr::Kind::Read);
                element->path = elementAt(xs, loop->loopVariable);
                ExprPtr sum = chance(50) ? readName(acc) : binary("*", readName(acc), lit(10));
                loop->body.push_back(assignTo(target, binary("+", sum, callWith(element, readName(loop->loopVariable)))));
            } else {
                loop->body.push_back(assignTo(target, callWith(readName(acc), readName(loop->loopVariable))));
            }
            out.push_back(loop);
            out.push_back(checkedOnce(binary("-", readName(acc), lit(between(0, 3)))));
        }
        if (withElse && chance(60)) {
            // A run-time value: the if is decided when the script runs.
            const std::string d = fresh("hd"), v = fresh("hv"), u = fresh("hu");
            out.push_back(declared(d, "auto", binary("-", cloneOf(*source), lit(between(0, 4)))));
            out.push_back(declared(v, "auto", binary("+", cloneOf(*source), lit(between(0, 4)))));
            out.push_back(declared(u, "auto", callWith(readName(v), readName(d))));
            out.push_back(checkedOnce(binary("*", readName(u), lit(between(1, 3)))));
        }
        return out;
    }

    // ---- a helper's struct parameter written in its body ----
    // A brace list for the helper's parameter `p`: each entry a parameter not taken yet (perhaps plus a
    // literal), a field of p still holding the caller's value, or a literal.
    ExprPtr bracesForParameter(const std::string& p, std::vector<std::string> fields, std::vector<std::string> names) {
        auto list = make(Expr::Kind::List);
        for (int i = 0; i < 2; ++i) {
            const int r = pick(5);
            if (r < 2 && !fields.empty()) {
                const size_t at = static_cast<size_t>(pick(static_cast<int>(fields.size())));
                ExprPtr read = readPath(p, fields[at]);
                fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(at));
                list->args.push_back(chance(70) ? read : binary("+", read, lit(between(1, 4))));
            } else if (r < 4 && !names.empty()) {
                const size_t at = static_cast<size_t>(pick(static_cast<int>(names.size())));
                ExprPtr read = readName(names[at]);
                names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
                list->args.push_back(chance(70) ? read : binary("*", read, lit(between(2, 4))));
            } else {
                list->args.push_back(lit(between(-2, 9)));
            }
        }
        return list;
    }

    std::vector<StmtPtr> helperStructParameterWrites() {
        const auto source = copySource();
        if (!source || !fam.structs) return {};
        declaredStructs.insert("P");
        Function h;
        h.name = fresh("_sw");
        const std::string p = fresh("sp"), a = fresh("sa"), b = fresh("sb"), m = fresh("sm"), r = fresh("sr");
        std::string u;  // a second struct parameter, given whole to p
        h.results = 1;
        std::vector<StmtPtr> body;
        // What of p holds the caller's values when the write comes.
        std::vector<std::string> alive = {".x", ".y"};
        std::string readAway;
        const int before = pick(7);
        if (before == 1 || before == 2) {
            const std::string field = before == 1 ? ".x" : ".y";
            body.push_back(deleted(readPath(p, field)));
            alive.erase(std::find(alive.begin(), alive.end(), field));
        } else if (before == 3) {
            body.push_back(deleted(readPath(p, ".x")));
            body.push_back(deleted(readPath(p, ".y")));
            alive.clear();
        } else if (before == 4) {
            body.push_back(deleted(readName(p)));
            alive.clear();
        } else if (before == 5) {
            const std::string field = chance(50) ? ".x" : ".y";
            readAway = fresh("st");
            body.push_back(declared(readAway, "auto", readPath(p, field)));
            alive.erase(std::find(alive.begin(), alive.end(), field));
        }
        const bool whole = alive.size() == 2;
        // The decider must be a constant at every call when the helper's if has no else.
        bool deciderConstant = false;
        const int shape = pick(whole ? 7 : 3);
        if (shape == 0) {
            body.push_back(assignTo(pathOf(p, ""), bracesForParameter(p, alive, {a, b})));
        } else if (shape == 1) {
            // On data (or decided by a constant argument): both branches write p.
            body.push_back(ifElse(binary(chance(50) ? ">" : "<=", readName(m), lit(between(-1, 3))),
                                  {assignTo(pathOf(p, ""), bracesForParameter(p, alive, {a, b}))},
                                  {assignTo(pathOf(p, ""), bracesForParameter(p, alive, {a, b}))}));
        } else if (shape == 2) {
            // A whole struct of the helper's, then perhaps braces over it.
            u = fresh("su");
            body.push_back(assignTo(pathOf(p, ""), readName(u)));
            if (chance(50)) body.push_back(assignTo(pathOf(p, ""), bracesForParameter(p, {".x", ".y"}, {a, b})));
        } else if (shape == 3) {
            // Decided by the constant the call passes: no else.
            deciderConstant = true;
            static const std::vector<std::string> ops = {"==", "!=", "<", ">="};
            body.push_back(ifOnly(binary(oneOf(ops), readName(m), lit(between(0, 2))),
                                  {assignTo(pathOf(p, ""), bracesForParameter(p, alive, {a, b}))}));
        } else if (shape == 4) {
            // On data, one branch writes p; the other drops what it would have used.
            std::vector<StmtPtr> other;
            if (chance(50)) other = {deleted(readName(a)), deleted(readName(b))};
            auto given = std::vector<StmtPtr>{assignTo(pathOf(p, ""), bracesForParameter(p, alive, {a, b}))};
            const ExprPtr test = binary(chance(50) ? ">" : "<", readName(m), lit(between(-1, 3)));
            body.push_back(chance(50) ? ifElse(test, given, other) : ifElse(test, other, given));
        } else {
            // Across an unrolled loop: p's fields in the other order, one changed by the loop variable.
            auto loop = stmt(Stmt::Kind::For);
            loop->loopVariable = fresh("sj");
            loop->rangeArgs = {between(2, 3)};
            auto list = make(Expr::Kind::List);
            list->args = {readPath(p, ".y"), binary("+", readPath(p, ".x"), readName(loop->loopVariable))};
            loop->body.push_back(assignTo(pathOf(p, ""), list));
            body.push_back(loop);
        }
        if (chance(35)) {
            // A field written again from its own value.
            const std::string field = chance(50) ? ".x" : ".y";
            const std::string op = chance(50) ? "+" : "*";
            body.push_back(assignTo(pathOf(p, field), binary(op, readPath(p, field), lit(between(1, 3)))));
        }
        ExprPtr result = binary("+", binary("*", readPath(p, ".x"), lit(100)), readPath(p, ".y"));
        if (!readAway.empty()) result = binary("+", binary("*", readName(readAway), lit(10000)), result);
        body.push_back(declared(r, "auto", result));
        body.push_back(keepOf({r}));
        h.body = body;
        h.params = {{p, T.P}, {a, T.integer}, {b, T.integer}, {m, T.integer}};
        if (!u.empty()) h.params.push_back({u, T.P});
        std::shuffle(h.params.begin(), h.params.end(), rng);
        program.helpers.push_back(h);

        std::vector<StmtPtr> out;
        std::vector<ExprPtr> checks;
        // A struct for a P parameter: a parameter of f, an element of a struct array, or a local; with
        // what the caller reads of it after the call.
        const auto structArgument = [&]() {
            const int kind = pick(fam.structArrays ? 3 : 2);
            if (kind == 2) {
                const std::string zs = fresh("sz");
                newParameter(zs, T.points2);
                const int k = pick(2);
                checks.push_back(readPath(zs, "[" + std::to_string(1 - k) + "]" + (chance(50) ? ".x" : ".y")));
                return readPath(zs, "[" + std::to_string(k) + "]");
            }
            std::string q;
            if (kind == 0) {
                q = fresh("sq");
                newParameter(q, T.P);
            } else {
                q = fresh("sl");
                auto list = make(Expr::Kind::List);
                list->args = {binary("+", cloneOf(*source), lit(between(0, 5))), lit(between(-2, 9))};
                if (chance(50)) std::swap(list->args[0], list->args[1]);
                out.push_back(declared(q, "P", list));
            }
            if (chance(40)) {
                // Moved into the call, the caller's struct takes braces again afterwards.
                auto list = make(Expr::Kind::List);
                list->args = {binary("-", cloneOf(*source), lit(between(0, 5))), lit(between(-2, 9))};
                if (chance(50)) std::swap(list->args[0], list->args[1]);
                afterCall.push_back(assignTo(pathOf(q, ""), list));
                checks.push_back(binary("+", binary("*", readPath(q, ".x"), lit(10)), readPath(q, ".y")));
            }
            return readName(q);
        };
        const int calls = chance(30) ? 2 : 1;
        std::vector<std::string> results;
        for (int call = 0; call < calls; ++call) {
            afterCall.clear();
            std::map<std::string, ExprPtr> args;
            args[p] = structArgument();
            if (!u.empty()) args[u] = structArgument();
            for (const std::string& name : {a, b}) {
                const std::string v = fresh("sx");
                out.push_back(declared(v, "auto", binary("+", cloneOf(*source), lit(between(-2, 6)))));
                args[name] = readName(v);
            }
            const std::string d = fresh(deciderConstant || chance(50) ? "sk" : "sd");
            if (d.compare(0, 2, "sk") == 0) {
                out.push_back(declared(d, chance(50) ? "auto" : "int", lit(between(-1, 3))));
            } else {
                out.push_back(declared(d, "auto", binary("-", cloneOf(*source), lit(between(0, 4)))));
            }
            args[m] = readName(d);
            auto value = make(Expr::Kind::Helper);
            value->op = h.name;
            for (const auto& param : h.params) value->args.push_back(args.at(param.first));
            results.push_back(fresh("sv"));
            out.push_back(declared(results.back(), "auto", value));
            out.insert(out.end(), afterCall.begin(), afterCall.end());
        }
        ExprPtr check = readName(results[0]);
        if (results.size() > 1) check = binary("+", binary("*", check, lit(1000)), readName(results[1]));
        for (const auto& read : checks) check = binary("+", binary("*", check, lit(10)), read);
        out.push_back(checkedOnce(check));
        return out;
    }
    std::vector<StmtPtr> afterCall;  // what the caller does with a struct after passing it to a helper

    // ---- a helper's declared result type ----
    std::vector<StmtPtr> typedHelperResults() {
        const auto source = copySource();
        if (!source) return {};
        Function h;
        h.name = fresh("_ty");
        const std::string m = fresh("tm"), x = fresh("tx"), r = fresh("tr");
        h.params = {{m, T.integer}, {x, T.integer}};
        if (chance(40)) std::swap(h.params[0], h.params[1]);
        h.results = 1;
        h.returnType = "int";
        bool deciderConstant = false;
        const int shape = pick(4);
        if (shape == 1) {
            h.body = {keepOf({x})};
        } else {
            h.body = {declared(r, "auto", readName(x))};
            Path target;
            target.root = r;
            static const std::vector<std::string> ops = {"==", "!=", "<", ">="};
            const ExprPtr test = binary(oneOf(ops), readName(m), lit(between(0, 2)));
            if (shape == 2) {
                deciderConstant = true;
                h.body.push_back(ifOnly(test, {assignTo(target, binary("+", readName(r), lit(between(1, 9))))}));
            } else if (shape == 3) {
                h.body.push_back(ifElse(test, {assignTo(target, binary("*", readName(r), lit(between(2, 5))))},
                                        {assignTo(target, binary("-", readName(r), lit(between(1, 5))))}));
            }
            h.body.push_back(keepOf({r}));
        }
        program.helpers.push_back(h);

        std::vector<StmtPtr> out;
        const std::string d = fresh(deciderConstant || chance(60) ? "tk" : "td");
        if (d.compare(0, 2, "tk") == 0) {
            out.push_back(declared(d, "auto", lit(between(-1, 3))));
        } else {
            out.push_back(declared(d, "auto", binary("-", cloneOf(*source), lit(between(0, 4)))));
        }
        const std::string v = fresh("tv");
        if (chance(50)) {
            // A parameter of f, whose value the helper keeps as it came.
            newParameter(v, T.integer);
        } else {
            out.push_back(declared(v, "auto", binary("+", cloneOf(*source), lit(between(-2, 6)))));
        }
        auto call = make(Expr::Kind::Helper);
        call->op = h.name;
        for (const auto& param : h.params) call->args.push_back(readName(param.first == m ? d : v));
        const std::string best = fresh("tb");
        if (program.mustBeRefused.empty() && chance(10)) {
            // The declared result type is int: a declaration typed hex does not take it.
            program.mustBeRefused = "a helper declaring -> int gives an int, which a hex declaration does not take";
            program.refusedWith = "type mismatch in variable declaration: expected 'hex' but got 'int'";
            out.push_back(declared(best, "hex", call));
            return out;
        }
        out.push_back(declared(best, "int", call));
        out.push_back(checkedOnce(binary("+", readName(best), lit(between(0, 3)))));
        return out;
    }

    // ---- constants that move with their struct ----
    std::vector<StmtPtr> constantFieldsMoveWithStructs() {
        const auto source = copySource();
        if (!source || !fam.structs) return {};
        std::vector<std::string> kinds = {"P"};
        if (fam.nestedStructs) kinds.push_back("Q");
        if (fam.arrays) kinds.push_back("ints");
        if (fam.structArrays) kinds.push_back("P[2]");
        const std::string kind = oneOf(kinds);
        std::vector<StmtPtr> out;
        const int64_t value = between(-2, 9);
        ExprPtr constant = lit(value);
        if (chance(70)) {
            const std::string k = fresh("ck");
            if (chance(60)) {
                out.push_back(declared(k, "auto", lit(value)));
            } else {
                out.push_back(declared(k, "int", lit(between(0, 3))));
                Path again;
                again.root = k;
                out.push_back(assignTo(again, lit(value)));
            }
            constant = readName(k);
        }
        const auto copy = [&]() { return binary("+", cloneOf(*source), lit(between(0, 5))); };
        TypeRef type = kind == "P" ? T.P : kind == "Q" ? T.Q : kind == "ints" ? T.ints2 : T.points2;
        if (type->kind == Type::Kind::Struct) declaredStructs.insert(type->name);
        if (kind == "Q" || kind == "P[2]") declaredStructs.insert("P");
        std::vector<std::string> leaves;
        for (const auto& leaf : leavesOf("", type)) leaves.push_back(leaf.source);
        const std::string fixed = oneOf(leaves);
        const std::string s = fresh("cs");
        if (kind == "P[2]") {
            // A parameter whose leaf is given the constant.
            newParameter(s, type);
            out.push_back(assignTo(pathOf(s, fixed), constant));
        } else {
            auto list = make(kind == "ints" ? Expr::Kind::Array : Expr::Kind::List);
            for (const auto& leaf : leaves) list->args.push_back(leaf == fixed ? constant : copy());
            out.push_back(declared(s, type->text(), list));
        }
        // The whole value under another name, or the nested struct holding the constant.
        std::string c = fresh("cc");
        std::string test = fixed;
        std::vector<std::string> rest;
        for (const auto& leaf : leaves) {
            if (leaf != fixed) rest.push_back(leaf);
        }
        // (A struct array local would need a list of lists: it is taken whole by `auto` only.)
        const int binding = kind == "P[2]" ? 0 : pick(kind == "Q" && fixed.compare(0, 2, ".p") == 0 ? 3 : 2);
        if (binding == 0) {
            out.push_back(declared(c, "auto", readName(s)));
        } else if (binding == 1) {
            auto start = make(kind == "ints" ? Expr::Kind::Array : Expr::Kind::List);
            for (size_t i = 0; i < leaves.size(); ++i) start->args.push_back(lit(between(-2, 9)));
            out.push_back(declared(c, type->text(), start));
            out.push_back(assignTo(pathOf(c, ""), readName(s)));
        } else {
            // The nested struct alone.
            out.push_back(declared(c, "auto", readPath(s, ".p")));
            test = fixed.substr(2);
            std::vector<std::string> inner;
            for (const auto& leaf : rest) {
                if (leaf.compare(0, 2, ".p") == 0) inner.push_back(leaf.substr(2));
            }
            rest = inner;
        }
        // An if on the constant, true or false, with or without else: the branch it keeps is plain code.
        const bool truth = chance(50);
        const auto decided = [&](const std::string& target, ExprPtr whenTrue) {
            Path written;
            written.root = target;
            ExprPtr condition = decidedTest(truth, readPath(c, test), value, true);
            std::vector<StmtPtr> thenBody = {assignTo(written, std::move(whenTrue))};
            if (chance(60)) return ifOnly(condition, thenBody);
            return ifElse(condition, thenBody, {assignTo(written, lit(between(20, 29)))});
        };
        const std::string fee = fresh("cf");
        if (kind == "P" && chance(35)) {
            // The struct passed to a helper whose if tests the field: decided at the call.
            Function h;
            h.name = fresh("_cf");
            const std::string v = fresh("cp"), own = fresh("cf"), r = fresh("cr");
            h.params = {{v, T.P}};
            h.results = 1;
            const std::string other = rest.front();
            const std::string caller = c;
            c = v;  // the test reads the parameter
            h.body = {declared(own, "auto", lit(between(0, 9))), decided(own, lit(between(10, 19))),
                      declared(r, "auto", binary("+", binary("*", readPath(v, other), lit(100)), readName(own))),
                      keepOf({r})};
            program.helpers.push_back(h);
            auto call = make(Expr::Kind::Helper);
            call->op = h.name;
            call->args = {readName(caller)};
            const std::string got = fresh("cv");
            out.push_back(declared(got, "auto", call));
            out.push_back(checkedOnce(binary("+", readName(got), lit(between(0, 3)))));
            return out;
        }
        out.push_back(declared(fee, "auto", lit(between(0, 9))));
        out.push_back(decided(fee, chance(60) ? lit(between(10, 19)) : binary("+", readName(fee), readPath(c, test))));
        ExprPtr check = binary("+", readName(fee), readPath(c, test));
        for (const auto& leaf : rest) check = binary("+", binary("*", check, lit(10)), readPath(c, leaf));
        out.push_back(checkedOnce(check));
        return out;
    }

    // ---- names bound from parts holding constants ----
    // A value that holds `value` while compiling, read from a part holding it, and what it holds.
    struct Known {
        ExprPtr read;
        int64_t value = 0;
    };
    // A name bound from `known` (with `auto`, or given it after a first literal of its own), or from a
    // comparison or arithmetic over it; the statements go to `out`.
    Known boundName(Known known, const std::string& stem, std::vector<StmtPtr>& out) {
        const std::string t = fresh(stem);
        const int how = pick(4);
        if (how == 1) {
            static const std::vector<std::string> ops = {"==", "!=", "<", ">="};
            const std::string op = oneOf(ops);
            const int64_t k = chance(50) ? known.value : between(-2, 9);
            const bool holds = op == "==" ? known.value == k : op == "!=" ? known.value != k
                             : op == "<"  ? known.value < k  : known.value >= k;
            known = {binary(op, known.read, lit(k)), holds ? 1 : 0};
        } else if (how == 2) {
            const int64_t m = between(2, 4), c = between(-3, 5);
            known = {binary("+", binary("*", known.read, lit(m)), lit(c)), known.value * m + c};
        }
        if (how == 3) {
            out.push_back(declared(t, chance(50) ? "int" : "auto", lit(between(0, 3))));
            out.push_back(assignTo(pathOf(t, ""), known.read));
        } else {
            out.push_back(declared(t, "auto", known.read));
        }
        return {readName(t), known.value};
    }

    std::vector<StmtPtr> constantsBoundFromParts() {
        const auto source = copySource();
        if (!source) return {};
        if (chance(30)) return constantBoundInHelper(*source);
        std::vector<StmtPtr> out;
        const int64_t value = between(-2, 9);
        const auto copy = [&]() { return binary("+", cloneOf(*source), lit(between(0, 5))); };
        std::vector<int> wheres;
        if (fam.arrays) wheres.insert(wheres.end(), {0, 1});
        if (fam.structs) wheres.insert(wheres.end(), {2, 3});
        if (wheres.empty()) return {};
        const int where = oneOf(wheres);
        const bool bothPaths = chance(30);
        const std::string holder = fresh("gp");
        std::string part, other;
        if (where <= 1) {
            part = "[0]";
            other = "[1]";
            auto list = make(Expr::Kind::Array);
            list->args = {where == 0 && !bothPaths ? lit(value) : copy(), copy()};
            out.push_back(declared(holder, T.ints2->text(), list));
        } else {
            declaredStructs.insert("P");
            part = ".x";
            other = ".y";
            auto list = make(Expr::Kind::List);
            list->args = {where == 2 && !bothPaths ? lit(value) : copy(), copy()};
            out.push_back(declared(holder, "P", list));
        }
        if (bothPaths) {
            // The same constant on both paths of an if on data.
            out.push_back(ifElse(copyTest(*source), {assignTo(pathOf(holder, part), lit(value))},
                                 {assignTo(pathOf(holder, part), lit(value))}));
        } else if (where == 1 || where == 3) {
            out.push_back(assignTo(pathOf(holder, part), lit(value)));
        }
        Known known = boundName({readPath(holder, part), value}, "gt", out);
        if (chance(35)) {
            // A second name over the first and the part.
            Known twice{binary("+", known.read, readPath(holder, part)), known.value + value};
            known = boundName(std::move(twice), "gu", out);
        }
        const std::string fee = fresh("gf");
        out.push_back(declared(fee, "auto", lit(between(0, 9))));
        const bool truth = chance(50);
        std::vector<StmtPtr> kept = {assignTo(pathOf(fee, ""), binary("+", readName(fee), known.read))};
        std::vector<StmtPtr> otherBranch;
        if (!truth || chance(40)) otherBranch = {assignTo(pathOf(fee, ""), lit(between(20, 29)))};
        out.push_back(decidedIf(truth, decidedTest(truth, known.read, known.value, true), kept, otherBranch));
        out.push_back(checkedOnce(binary("+", binary("*", readName(fee), lit(10)),
                                         binary("+", binary("*", known.read, lit(3)), readPath(holder, other)))));
        return out;
    }

    // In a helper: a name bound from a parameter its calls bind to constants decides the helper's if (with
    // or without else) and is read several times; each call keeps its own branch.
    std::vector<StmtPtr> constantBoundInHelper(const std::pair<std::string, std::string>& source) {
        Function h;
        h.name = fresh("_gb");
        const std::string a = fresh("ga"), k = fresh("gk"), r = fresh("gr");
        h.params = {{a, T.integer}, {k, T.integer}};
        if (chance(40)) std::swap(h.params[0], h.params[1]);
        h.results = 1;
        std::vector<StmtPtr> body;
        // The binding over the parameter, as the calls' values decide it later.
        const int how = pick(4);
        const int64_t m = between(2, 4), c = between(-3, 5);
        static const std::vector<std::string> ops = {"==", "!=", "<", ">="};
        const std::string op = oneOf(ops);
        const int64_t against = between(-1, 3);
        ExprPtr bound = readName(k);
        if (how == 1) bound = binary(op, readName(k), lit(against));
        if (how == 2) bound = binary("+", binary("*", readName(k), lit(m)), lit(c));
        const std::string t = fresh("gt");
        if (how == 3) {
            body.push_back(declared(t, "auto", lit(between(0, 3))));
            body.push_back(assignTo(pathOf(t, ""), bound));
        } else {
            body.push_back(declared(t, "auto", bound));
        }
        body.push_back(declared(r, "auto", readName(a)));
        // The test: true at some calls' values, false at others'.
        const int64_t edge = between(-1, 4);
        ExprPtr test = binary(">=", readName(t), lit(edge));
        const bool withElse = chance(50);
        std::vector<StmtPtr> thenBody = {assignTo(pathOf(r, ""), binary("*", readName(r), lit(between(2, 5))))};
        std::vector<StmtPtr> elseBody = {assignTo(pathOf(r, ""), binary("-", readName(r), lit(between(1, 5))))};
        body.push_back(withElse ? ifElse(test, thenBody, elseBody) : ifOnly(test, thenBody));
        body.push_back(assignTo(pathOf(r, ""), binary("+", readName(r), binary("*", readName(t), readName(t)))));
        body.push_back(keepOf({r}));
        h.body = body;
        program.helpers.push_back(h);

        std::vector<StmtPtr> out;
        std::vector<std::string> results;
        const int calls = 1 + pick(2);
        for (int call = 0; call < calls; ++call) {
            const std::string n = fresh("gn"), v = fresh("gv"), u = fresh("gw");
            const int64_t given = between(-1, 4);
            if (chance(50)) {
                out.push_back(declared(n, "auto", lit(given)));
            } else {
                out.push_back(declared(n, "int", lit(given + 5)));
                out.push_back(assignTo(pathOf(n, ""), lit(given)));
            }
            out.push_back(declared(v, "auto", binary("+", cloneOf(source), lit(between(-2, 6)))));
            auto value = make(Expr::Kind::Helper);
            value->op = h.name;
            for (const auto& param : h.params) value->args.push_back(readName(param.first == k ? n : v));
            out.push_back(declared(u, "auto", value));
            results.push_back(u);
        }
        ExprPtr check = readName(results[0]);
        for (size_t i = 1; i < results.size(); ++i) check = binary("+", binary("*", check, lit(1000)), readName(results[i]));
        out.push_back(checkedOnce(check));
        return out;
    }

    // ---- a call with two results where one value is taken ----
    // Drawn from a generator of its own, after every other family had its chance to write a program the
    // compiler must refuse.
    std::mt19937_64 twoValuesRng;

    // With some chance, a statement pushed onto f's body that takes one value of a call with two, or the
    // value f's final Return should have; the program is then one the compiler must refuse.
    ExprPtr twoResultsAsOneValue() {
        std::swap(rng, twoValuesRng);
        ExprPtr final;
        if (chance(18)) final = takeOneOfTwoValues();
        std::swap(rng, twoValuesRng);
        return final;
    }

    ExprPtr takeOneOfTwoValues() {
        const bool split = fam.bytes && (!fam.helperPairs || chance(50));
        if (!split && !fam.helperPairs) return nullptr;
        ExprPtr call;
        std::string callee;
        if (split) {
            const std::string x = fresh("ox");
            newParameter(x, T.bytes);
            callee = "Split";
            call = callOf(callee, {readName(x), lit(between(0, 3))});
        } else {
            for (const HelperSig& sig : sigs) {
                if (sig.results == 2 && !call && chance(50)) call = helperCall(sig);
            }
            if (!call) {
                Function h;
                h.name = fresh("_ot");
                const std::string a = fresh("oa"), b = fresh("ob");
                h.params = {{a, T.integer}, {b, T.integer}};
                h.results = 2;
                h.body = {keepOf({a, b})};
                if (chance(50)) {
                    const std::string c = fresh("oc");
                    h.body = {declared(c, "auto", binary("*", readName(a), lit(2))), keepOf({c, b})};
                }
                program.helpers.push_back(h);
                call = make(Expr::Kind::Helper);
                call->op = h.name;
                for (int n = 0; n < 2; ++n) {
                    const std::string arg = fresh("oi");
                    newParameter(arg, T.integer);
                    call->args.push_back(readName(arg));
                }
            }
            callee = call->op;
        }
        const std::string unpack = "too many values to unpack (expected 1, got 2)";
        const std::string oneExpected = "call of '" + callee + "' gives 2 values where one is expected";
        auto& body = program.main.body;
        const auto refuse = [&](const std::string& where, const std::string& message) {
            program.mustBeRefused = "the two values of " + callee + " are taken as one value " + where;
            program.refusedWith = message;
        };
        const std::string u = fresh("ou");
        std::vector<int> forms = {0, 1, 4, 5, 6, 7, 10};
        if (fam.structs) forms.push_back(2);
        if (fam.arrays) forms.insert(forms.end(), {3, 9});
        // Only Split gives a key: its form is drawn twice as often.
        if (split && fam.multiSig) forms.insert(forms.end(), {8, 8});
        switch (oneOf(forms)) {
            case 0:
                body.push_back(declared(u, "auto", call));
                refuse("by a declaration", unpack);
                return nullptr;
            case 1: {
                auto start = make(Expr::Kind::Hex);
                start->hex = randomBytes(1, 2);
                body.push_back(declared(u, "auto", split ? start : lit(between(0, 9))));
                Path target;
                target.root = u;
                body.push_back(assignTo(target, call));
                refuse("by an assignment", unpack);
                return nullptr;
            }
            case 2: {
                const std::string p = fresh("op");
                newParameter(p, T.P);
                body.push_back(assignTo(pathOf(p, chance(50) ? ".x" : ".y"), call));
                refuse("by a field", unpack);
                return nullptr;
            }
            case 3: {
                const std::string xs = fresh("os");
                newParameter(xs, T.ints2);
                body.push_back(assignTo(pathOf(xs, "[" + std::to_string(pick(2)) + "]"), call));
                refuse("by an element", unpack);
                return nullptr;
            }
            case 4: {
                // An operand.
                auto operand = make(Expr::Kind::Hex);
                operand->hex = randomBytes(1, 2);
                ExprPtr value = split ? binary(chance(50) ? "==" : "!=", call, operand)
                                      : binary(oneOf(std::vector<std::string>{"+", "*", "==", "<"}), call, lit(between(1, 4)));
                refuse("as an operand", oneExpected);
                if (chance(40)) return value;
                body.push_back(declared(u, "auto", value));
                return nullptr;
            }
            case 5: {
                // An if's condition.
                auto operand = make(Expr::Kind::Hex);
                operand->hex = randomBytes(1, 1);
                ExprPtr condition = split ? binary("==", call, operand) : chance(50) ? call : binary(">", call, lit(between(0, 3)));
                body.push_back(ifElse(condition, {}, {}));
                refuse("as an if's condition", oneExpected);
                return nullptr;
            }
            case 6: {
                // A builtin's argument.
                ExprPtr value;
                if (split) {
                    auto tail = make(Expr::Kind::Hex);
                    tail->hex = randomBytes(1, 1);
                    const int r = pick(3);
                    value = r == 0 ? callOf("Sha256", {call}) : r == 1 ? callOf("Cat", {call, tail}) : callOf("Size", {call});
                } else {
                    static const std::vector<std::string> functions = {"NumEqual", "Min", "Max"};
                    value = callOf(oneOf(functions), {call, lit(between(0, 3))});
                }
                refuse("as a builtin's argument", oneExpected);
                if (chance(40)) return value;
                body.push_back(declared(u, "auto", value));
                return nullptr;
            }
            case 7: {
                // A helper's argument.
                Function h;
                h.name = fresh("_oh");
                const std::string v = fresh("ov");
                h.params = {{v, split ? T.bytes : T.integer}};
                h.results = 1;
                h.body = {keepOf({v})};
                program.helpers.push_back(h);
                auto outer = make(Expr::Kind::Helper);
                outer->op = h.name;
                outer->args = {call};
                refuse("as a helper's argument", oneExpected);
                if (chance(40)) return outer;
                body.push_back(declared(u, "auto", outer));
                return nullptr;
            }
            case 8: {
                // An entry of MultiSig's key list.
                const std::string s = fresh("og");
                newParameter(s, T.sig);
                auto sigList = make(Expr::Kind::Array);
                sigList->args = {readName(s)};
                auto keyList = make(Expr::Kind::Array);
                keyList->args = {call};
                refuse("in a key list", oneExpected);
                const int r = pick(3);
                if (r == 0) return callOf("MultiSig", {sigList, keyList});
                if (r == 1) {
                    body.push_back(declared(u, "auto", callOf("MultiSig", {sigList, keyList})));
                    return nullptr;
                }
                auto v = stmt(Stmt::Kind::Verify);
                v->function = "MultiSigVerify";
                v->left = sigList;
                v->right = keyList;
                body.push_back(v);
                return nullptr;
            }
            case 9: {
                // An array literal's entry.
                auto list = make(Expr::Kind::Array);
                ExprPtr rest;
                if (split) {
                    rest = make(Expr::Kind::Hex);
                    rest->hex = randomBytes(1, 2);
                } else {
                    rest = lit(between(0, 9));
                }
                list->args = chance(60) ? std::vector<ExprPtr>{call, rest} : std::vector<ExprPtr>{rest, call};
                body.push_back(declared(u, split ? "hex[2]" : "int[2]", list));
                refuse("as an array literal's entry", oneExpected);
                return nullptr;
            }
            default:
                refuse("as Return's value", oneExpected);
                return call;
        }
    }

    bool endsScript(const Stmt& s) const {
        if (s.kind == Stmt::Kind::Return) return true;
        if (s.kind == Stmt::Kind::CallHelper) {
            return std::any_of(endingSigs.begin(), endingSigs.end(),
                               [&](const HelperSig& sig) { return sig.name == s.value->op; });
        }
        if (s.kind != Stmt::Kind::If || s.thenBody.empty() || s.elseBody.empty()) return false;
        return endsScript(*s.thenBody.back()) && endsScript(*s.elseBody.back());
    }

    // Parts that hold a value of their own on the stack: fields and elements (not whole variables) of
    // stack variables, neither constants nor values folding makes constants.
    bool ownSlotPart(const std::string& name, const std::string& suffix) const {
        const auto found = env.find(name);
        if (found == env.end() || suffix.empty() || name == loopVar) return false;
        const Var& v = found->second;
        return !v.isConst && !v.compileTime.count(suffix) && !v.known.count(suffix) && v.leaves.count(suffix);
    }

    // A part moved away and then cloned, which the compiler must refuse: a part the program already
    // moved at its top level, or one moved here (read into a name, passed to a helper, summed in a loop,
    // moved in one branch, moved with its whole struct); or a helper that clones its parameter after
    // using it.
    void cloneMovedPart() {
        if (!chance(25)) return;
        std::vector<std::pair<int, std::function<void()>>> ways;  // (weight, way)
        std::vector<std::pair<std::string, std::string>> movedBefore;
        for (const auto& [name, suffix] : moved) {
            if (ownSlotPart(name, suffix) && env.at(name).leaves.at(suffix) == LeafState::Consumed) {
                movedBefore.push_back({name, suffix});
            }
        }
        std::vector<std::pair<std::string, std::string>> parts;
        for (const auto kind : {Type::Kind::Int, Type::Kind::Bytes}) {
            for (const auto& m : movable(kind)) {
                if (ownSlotPart(m.first, m.second)) parts.push_back(m);
            }
        }
        std::vector<std::pair<std::string, std::string>> intParts;
        for (const auto& m : parts) {
            if (leafType(env.at(m.first), m.second)->kind == Type::Kind::Int) intParts.push_back(m);
        }
        const auto clone = [this](const std::string& name, const std::string& suffix) {
            const bool bytes = leafType(env.at(name), suffix)->kind == Type::Kind::Bytes;
            auto v = stmt(Stmt::Kind::Verify);
            v->function = bytes ? "Require" : "NumEqualVerify";
            v->left = cloneOf({name, suffix});
            v->right = hole(bytes, HoleKind::Equal);
            program.main.body.push_back(v);
            program.mustBeRefused = pathOf(name, suffix).text() + " is cloned after it was moved away";
            program.refusedWith = "Field '" + pathOf(name, suffix).text() + "' has been consumed and cannot be cloned";
        };
        const auto verifyRead = [this](ExprPtr read) {
            auto v = stmt(Stmt::Kind::Verify);
            v->function = "NumEqualVerify";
            v->left = std::move(read);
            v->right = hole(false, HoleKind::Equal);
            return v;
        };
        if (!movedBefore.empty()) {
            ways.push_back({1, [&, this] {
                const auto [name, suffix] = oneOf(movedBefore);
                clone(name, suffix);
            }});
        }
        if (!intParts.empty()) {
            // Read into a new name.
            ways.push_back({1, [&, this] {
                const auto [name, suffix] = oneOf(intParts);
                auto d = stmt(Stmt::Kind::Declare);
                d->name = fresh("m");
                d->typeText = "auto";
                d->value = readLeaf(name, suffix);
                program.main.body.push_back(d);
                auto read = make(Expr::Kind::Read);
                read->path.root = d->name;
                program.main.body.push_back(verifyRead(read));
                clone(name, suffix);
            }});
            // Passed to a helper that keeps one value computed from it.
            ways.push_back({1, [&, this] {
                const auto [name, suffix] = oneOf(intParts);
                auto call = make(Expr::Kind::Helper);
                call->op = movingHelper(false);
                call->args.push_back(readLeaf(name, suffix));
                program.main.body.push_back(verifyRead(call));
                clone(name, suffix);
            }});
            // Moved in one branch of an if; the other branch leaves it where it is.
            ways.push_back({1, [&, this] {
                const auto [name, suffix] = oneOf(intParts);
                auto branch = stmt(Stmt::Kind::If);
                // Decided at run time where a copy of another int can be compared.
                std::vector<std::pair<std::string, std::string>> copies;
                for (const auto& c : clonable(Type::Kind::Int)) {
                    if (c != std::make_pair(name, suffix) && !env.at(c.first).compileTime.count(c.second)) {
                        copies.push_back(c);
                    }
                }
                auto guard = make(Expr::Kind::Binary);
                guard->op = chance(50) ? ">" : "<=";
                const bool thenMoves = chance(50);
                if (copies.empty()) {
                    // Without one, the if is decided while compiling: its kept branch is the one that
                    // moves (the other never runs and moves nothing).
                    const int64_t bound = between(0, 9);
                    const bool above = (guard->op == ">") == thenMoves;
                    guard->args = {lit(above ? bound + between(1, 5) : bound - between(0, 5)), lit(bound)};
                } else {
                    guard->args = {cloneOf(oneOf(copies)), lit(between(0, 9))};
                }
                branch->condition = guard;
                std::vector<StmtPtr> moving = {verifyRead(readLeaf(name, suffix))};
                auto nothing = stmt(Stmt::Kind::Verify);
                nothing->function = "NumEqualVerify";
                nothing->left = lit(1);
                nothing->right = lit(1);
                branch->thenBody = thenMoves ? moving : std::vector<StmtPtr>{nothing};
                branch->elseBody = thenMoves ? std::vector<StmtPtr>{nothing} : moving;
                program.main.body.push_back(branch);
                clone(name, suffix);
            }});
        }
        // Summed in a loop: every element of an int array, or one field of every element of ps.
        std::vector<std::pair<std::string, std::string>> summable;  // (array, field after the index)
        for (const auto& [name, v] : env) {
            if (v.isConst || v.type->kind != Type::Kind::Array) continue;
            for (const std::string field : {"", ".x", ".y"}) {
                if (field.empty() != (v.type->element->kind == Type::Kind::Int)) continue;
                bool all = true;
                for (int i = 0; i < v.type->count; ++i) {
                    const std::string leaf = "[" + std::to_string(i) + "]" + field;
                    all = all && ownSlotPart(name, leaf) && v.leaves.at(leaf) == LeafState::Available;
                }
                if (all) summable.push_back({name, field});
            }
        }
        if (!summable.empty()) {
            // Arrays are rarer than fields: this way is weighted up.
            ways.push_back({3, [&, this] {
                const auto [array, field] = oneOf(summable);
                const int count = env.at(array).type->count;
                auto d = stmt(Stmt::Kind::Declare);
                d->name = fresh("m");
                d->typeText = "int";
                d->value = lit(0);
                program.main.body.push_back(d);
                auto loop = stmt(Stmt::Kind::For);
                loop->loopVariable = fresh("i");
                loop->rangeArgs = {count};
                auto element = make(Expr::Kind::Read);
                element->path = pathOf(array, "[0]" + field);
                element->path.steps[0].indexVariable = loop->loopVariable;
                auto sum = make(Expr::Kind::Read);
                sum->path.root = d->name;
                auto update = stmt(Stmt::Kind::Assign);
                update->target.root = d->name;
                update->value = binary("+", sum, element);
                loop->body.push_back(update);
                program.main.body.push_back(loop);
                auto total = make(Expr::Kind::Read);
                total->path.root = d->name;
                program.main.body.push_back(verifyRead(total));
                for (int i = 0; i < count; ++i) readLeaf(array, "[" + std::to_string(i) + "]" + field);
                clone(array, "[" + std::to_string(pick(count)) + "]" + field);
            }});
        }
        // Moved with its whole struct into a helper.
        std::vector<std::string> wholes;
        for (const auto& [name, v] : env) {
            if (v.type == T.P && wholeMovable(v) && ownSlotPart(name, ".x") && ownSlotPart(name, ".y")) {
                wholes.push_back(name);
            }
        }
        if (!wholes.empty()) {
            // A struct whose fields all still hold their values is rarer still.
            ways.push_back({20, [&, this] {
                const std::string name = oneOf(wholes);
                auto call = make(Expr::Kind::Helper);
                call->op = movingHelper(true);
                call->args.push_back(readWhole(name));
                program.main.body.push_back(verifyRead(call));
                clone(name, chance(50) ? ".x" : ".y");
            }});
        }
        // A helper that clones its parameter after its body used it, called with an int.
        if (!intParts.empty() || !movable(Type::Kind::Int).empty()) {
            ways.push_back({1, [&, this] {
                const auto ints = movable(Type::Kind::Int);
                const auto [name, suffix] = intParts.empty() || chance(50) ? oneOf(ints) : oneOf(intParts);
                Function h;
                h.name = "_c" + std::to_string(counter++);
                h.params = {{"v", T.integer}};
                h.results = 1;
                auto used = stmt(Stmt::Kind::Declare);
                used->name = "u";
                used->typeText = "auto";
                auto v = make(Expr::Kind::Read);
                v->path.root = "v";
                used->value = binary("+", v, lit(between(1, 5)));
                auto copied = stmt(Stmt::Kind::Declare);
                copied->name = "w";
                copied->typeText = "auto";
                auto again = make(Expr::Kind::Clone);
                again->path.root = "v";
                auto u = make(Expr::Kind::Read);
                u->path.root = "u";
                copied->value = binary("+", u, again);
                auto keep = stmt(Stmt::Kind::Keep);
                keep->names = {"w"};
                h.body = {used, copied, keep};
                program.helpers.push_back(h);
                auto call = make(Expr::Kind::Helper);
                call->op = h.name;
                call->args.push_back(readLeaf(name, suffix));
                program.main.body.push_back(verifyRead(call));
                program.mustBeRefused = "the helper " + h.name + " clones its parameter after using it";
                program.refusedWith = "variable 'v' has been consumed and cannot be cloned";
            }});
        }
        int total = 0;
        for (const auto& way : ways) total += way.first;
        int chosen = pick(total);
        for (const auto& [weight, way] : ways) {
            if (chosen < weight) {
                way();
                return;
            }
            chosen -= weight;
        }
    }

    // A helper that keeps a value computed from its int parameter, or from both fields of its P
    // parameter; made once per program.
    std::string movingHelper(bool whole) {
        const std::string name = whole ? "_mp" : "_mi";
        for (const auto& h : program.helpers) {
            if (h.name == name) return name;
        }
        Function h;
        h.name = name;
        h.params = {{"v", whole ? T.P : T.integer}};
        h.results = 1;
        auto kept = stmt(Stmt::Kind::Declare);
        kept->name = "k";
        kept->typeText = "auto";
        auto first = make(Expr::Kind::Read);
        first->path = pathOf("v", whole ? ".x" : "");
        ExprPtr second = lit(between(1, 5));
        if (whole) {
            second = make(Expr::Kind::Read);
            second->path = pathOf("v", ".y");
        }
        kept->value = binary("+", first, second);
        auto keep = stmt(Stmt::Kind::Keep);
        keep->names = {"k"};
        h.body = {kept, keep};
        program.helpers.push_back(h);
        return name;
    }

    // A destructuring with one name more or fewer than the call's values, which the compiler must
    // refuse; it binds names nothing reads.
    void wrongCountDestructure() {
        if (!chance(15)) return;
        std::vector<std::function<StmtPtr()>> ways;
        for (const HelperSig& sig : sigs) {
            if (sig.results == 0) continue;
            ways.push_back([this, sig]() -> StmtPtr {
                auto call = helperCall(sig);
                if (!call) return nullptr;
                auto s = stmt(Stmt::Kind::Destructure);
                s->value = call;
                return s;
            });
        }
        if (fam.bytes && !movable(Type::Kind::Bytes).empty()) {
            ways.push_back([this]() -> StmtPtr {
                const auto movables = movable(Type::Kind::Bytes);
                const auto [name, suffix] = oneOf(movables);
                auto s = stmt(Stmt::Kind::Destructure);
                s->value = callOf("Split", {readLeaf(name, suffix), lit(between(0, 3))});
                return s;
            });
        }
        if (ways.empty()) return;
        StmtPtr s = oneOf(ways)();
        if (!s) return;
        int values = 2;
        for (const HelperSig& sig : sigs) {
            if (s->value->kind == Expr::Kind::Helper && sig.name == s->value->op) values = sig.results;
        }
        const int names = values == 1 || chance(50) ? values + 1 : values - 1;
        for (int i = 0; i < names; ++i) s->names.push_back(fresh("n"));
        program.main.body.push_back(s);
        const std::string counts = "(expected " + std::to_string(names) + ", got " + std::to_string(values) + ")";
        program.mustBeRefused = "a destructuring takes " + std::to_string(values) + " values into " +
                                std::to_string(names) + " names";
        program.refusedWith = (names < values ? "too many values to unpack " : "not enough values to unpack ") + counts;
    }
};

Inputs randomInputs(std::mt19937_64& rng, const Function& f) {
    Inputs inputs;
    for (const auto& [name, t] : f.params) {
        for (const auto& leaf : leavesOf(name, t)) {
            if (leaf.type->kind == Type::Kind::Int) {
                const int r = static_cast<int>(rng() % 100);
                const int64_t n = r < 12 ? 0 : static_cast<int64_t>(rng() % 33) - 8;
                inputs[leaf.source] = encodeNumber(n);
            } else if (leaf.type->kind == Type::Kind::Array) {
                // A uint64 array: 8 bytes per element.
                Bytes b(8 * static_cast<size_t>(leaf.type->count));
                for (auto& x : b) x = static_cast<uint8_t>(rng() % 256);
                inputs[leaf.source] = b;
            } else {
                Bytes b(1 + rng() % 4);
                for (auto& x : b) x = static_cast<uint8_t>(rng() % 256);
                inputs[leaf.source] = b;
            }
        }
    }
    return inputs;
}

Inputs changedInput(std::mt19937_64& rng, const Function& f, const Inputs& base) {
    Inputs out = base;
    std::vector<Leaf> leaves;
    for (const auto& [name, t] : f.params) {
        for (const auto& leaf : leavesOf(name, t)) leaves.push_back(leaf);
    }
    if (leaves.empty()) return out;
    const Leaf& leaf = leaves[rng() % leaves.size()];
    Bytes& b = out[leaf.source];
    if (leaf.type->kind == Type::Kind::Int) {
        int64_t n = 0;
        for (size_t i = 0; i < b.size(); ++i) n |= static_cast<int64_t>(b[i] & (i + 1 == b.size() ? 0x7f : 0xff)) << (8 * i);
        if (!b.empty() && (b.back() & 0x80)) n = -n;
        const int64_t delta = static_cast<int64_t>(rng() % 3) + 1;
        b = encodeNumber(rng() % 2 ? n + delta : n - delta);
    } else if (!b.empty() && (rng() % 3 || leaf.type->kind == Type::Kind::Array)) {
        // A uint64 array keeps its length: 8 bytes per element.
        b[rng() % b.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    } else {
        b.push_back(static_cast<uint8_t>(rng() % 256));
    }
    return out;
}

// Keys of a few bytes, each of its own; signatures that match no key until signWithKeys makes them.
void giveKeysAndSignatures(std::mt19937_64& rng, const Function& f, const std::set<std::string>& params,
                           Inputs& inputs) {
    std::set<Bytes> keys;
    for (const auto& [name, t] : f.params) {
        if (params.count(name) == 0) continue;
        for (const auto& leaf : leavesOf(name, t)) {
            const bool key = leaf.type == Types::get().pubkey;
            Bytes value;
            do {
                value = {static_cast<uint8_t>(key ? 0x02 + rng() % 2 : 0x30)};
                const uint64_t extra = 1 + rng() % 3;
                for (uint64_t i = 0; i < extra; ++i) value.push_back(static_cast<uint8_t>(rng()));
            } while (key && !keys.insert(value).second);
            inputs[leaf.source] = value;
        }
    }
}

// Each call's signatures become signatures by m of its keys, chosen at random, in the keys' order.
using SignatureSets = std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>;
void signWithKeys(std::mt19937_64& rng, const SignatureSets& sets, Inputs& inputs) {
    for (const auto& [sigs, keys] : sets) {
        std::vector<size_t> chosen;
        for (size_t i = 0; i < keys.size(); ++i) chosen.push_back(i);
        std::shuffle(chosen.begin(), chosen.end(), rng);
        chosen.resize(sigs.size());
        std::sort(chosen.begin(), chosen.end());
        for (size_t i = 0; i < sigs.size(); ++i) inputs[sigs[i]] = inputs.at(keys[chosen[i]]);
    }
}

}  // namespace

Generated generate(uint64_t seed, const Families& families) {
    for (uint64_t attempt = 0;; ++attempt) {
        std::mt19937_64 rng(seed * 1000003ULL + attempt);
        Gen gen(rng(), families);
        gen.run();
        Generated out;
        out.program = gen.program;
        // Signatures and keys get their values apart, from a generator of their own.
        Function plain = out.program.main;
        plain.params.erase(std::remove_if(plain.params.begin(), plain.params.end(),
                                          [&](const auto& p) { return gen.signatureParams.count(p.first) != 0; }),
                           plain.params.end());
        std::mt19937_64 sigRng((seed * 1000003ULL + attempt) ^ 0x7369676e6572ULL);
        out.base = randomInputs(rng, plain);
        giveKeysAndSignatures(sigRng, out.program.main, gen.signatureParams, out.base);
        signWithKeys(sigRng, gen.signatureSets, out.base);
        std::map<int, std::vector<Value>> observed;
        const Verdict first = evaluate(out.program, out.base, &observed);
        // Numbers stay small, unless near the 64-bit edges on purpose; none goes beyond them.
        const uint64_t limit = gen.wideNumbers ? std::numeric_limits<uint64_t>::max() : (1ULL << 31);
        if (first.largest > limit || first.beyond64) continue;
        bool usable = true;
        for (const auto& [hole, kind] : gen.holeKinds) {
            const auto seen = observed.find(hole);
            Value v;
            if (seen == observed.end() || seen->second.empty()) {
                if (kind.second) {
                    v.bytes = {static_cast<uint8_t>(1 + rng() % 255)};
                } else {
                    v.bytes = encodeNumber(static_cast<int64_t>(rng() % 21));
                }
            } else if (kind.first == HoleKind::Equal) {
                v = seen->second.front();
            } else {
                // Bounds: the least (for >=) or greatest (for <=) value seen, compared as numbers.
                auto asNumber = [](const Bytes& b) {
                    int64_t n = 0;
                    for (size_t i = 0; i < b.size() && i < 8; ++i) {
                        n |= static_cast<int64_t>(b[i] & (i + 1 == b.size() ? 0x7f : 0xff)) << (8 * i);
                    }
                    return (!b.empty() && (b.back() & 0x80)) ? -n : n;
                };
                int64_t bound = asNumber(seen->second.front().bytes);
                for (const auto& s : seen->second) {
                    const int64_t n = asNumber(s.bytes);
                    bound = kind.first == HoleKind::AtLeast ? std::min(bound, n) : std::max(bound, n);
                }
                v.bytes = encodeNumber(bound);
            }
            if (kind.second && v.bytes.empty()) usable = false;
            out.program.holes[hole] = v;
        }
        if (!usable) continue;
        const Verdict check = evaluate(out.program, out.base);
        if (check.largest > limit || check.beyond64) continue;
        out.others.push_back(changedInput(rng, plain, out.base));
        Inputs fresh = randomInputs(rng, plain);
        giveKeysAndSignatures(sigRng, out.program.main, gen.signatureParams, fresh);
        if (sigRng() % 2) signWithKeys(sigRng, gen.signatureSets, fresh);
        out.others.push_back(fresh);
        if (!gen.signatureSets.empty()) {
            // Other keys signing, two signatures out of their keys' order, a signature by no key.
            Inputs others = out.base;
            signWithKeys(sigRng, gen.signatureSets, others);
            out.others.push_back(others);
            for (const auto& [sigs, keys] : gen.signatureSets) {
                if (sigs.size() < 2) continue;
                Inputs swapped = out.base;
                const size_t i = sigRng() % (sigs.size() - 1);
                std::swap(swapped[sigs[i]], swapped[sigs[i + 1]]);
                out.others.push_back(swapped);
                break;
            }
            const auto& sigs = gen.signatureSets[sigRng() % gen.signatureSets.size()].first;
            Inputs forged = out.base;
            forged[sigs[sigRng() % sigs.size()]] = {0x30, static_cast<uint8_t>(sigRng() % 256)};
            out.others.push_back(forged);
        }
        return out;
    }
}

}  // namespace randomcontract
