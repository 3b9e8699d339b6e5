/*
 * Models random contracts for the acceptance tests. A fixed catalogue of shared types (Types::get)
 * serves both to flatten parameters into leaves (leavesOf) and to print types. Printer turns a
 * Program into contract source text. Machine is a reference evaluator: it runs main on flattened
 * inputs, unwinds with Finish or Stop exceptions, and returns a Verdict recording the largest
 * number it produced and whether any result left 64 bits. Holes are literals that the program may
 * fill; when `observe` is given, Machine records the values compared against unfilled holes, and
 * Printer and Machine both use the same defaults for unfilled ones.
 */
#include "acceptance/random_contract.h"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace randomcontract {

// ---- types -----------------------------------------------------------------------------------

std::string Type::text() const {
    // Bytes without a name print as "hex", and arrays print as their element and count, so ints2
    // prints as "int[2]".
    switch (kind) {
        case Kind::Int: return "int";
        case Kind::Bytes: return name.empty() ? "hex" : name;
        case Kind::Struct: return name;
        case Kind::Array: return element->text() + "[" + std::to_string(count) + "]";
    }
    return "";
}

namespace {

TypeRef makeScalar(Type::Kind kind) {
    auto t = std::make_shared<Type>();
    t->kind = kind;
    return t;
}

TypeRef makeNamedBytes(const std::string& name) {
    auto t = std::make_shared<Type>();
    t->kind = Type::Kind::Bytes;
    t->name = name;
    return t;
}

TypeRef makeStruct(const std::string& name, std::vector<std::pair<std::string, TypeRef>> fields) {
    auto t = std::make_shared<Type>();
    t->kind = Type::Kind::Struct;
    t->name = name;
    t->fields = std::move(fields);
    return t;
}

TypeRef makeArray(const TypeRef& element, int count) {
    auto t = std::make_shared<Type>();
    t->kind = Type::Kind::Array;
    t->element = element;
    t->count = count;
    return t;
}

// The push of a small index as the unlocking template names it: 0 is "0x00", 1..16 "0x51".."0x60".
std::string indexSlot(int index) {
    // Index 2 gives op 0x52, printed "0x52"; index 16 gives "0x60".
    static const char* const digits = "0123456789abcdef";
    if (index == 0) return "0x00";
    const int op = 0x50 + index;
    return std::string("0x") + digits[op >> 4] + digits[op & 15];
}

// `source` is the path in source syntax and `slot` the unlocking-template name, and the two differ
// only in array indices. For a P[2] parameter "ps", the leaves are ps[0].x with slot ps[0x00].x,
// …, and ps[1].y with slot ps[0x51].y.
void collectLeaves(const std::string& source, const std::string& slot, const TypeRef& t, std::vector<Leaf>& out) {
    switch (t->kind) {
        case Type::Kind::Int:
        case Type::Kind::Bytes: out.push_back({source, slot, t}); break;
        case Type::Kind::Struct:
            for (const auto& [field, type] : t->fields) collectLeaves(source + "." + field, slot + "." + field, type, out);
            break;
        case Type::Kind::Array:
            // The lock takes a uint64 array whole, as one value.
            if (t->element == Types::get().uint64) {
                out.push_back({source, slot, t});
                break;
            }
            for (int i = 0; i < t->count; ++i) {
                collectLeaves(source + "[" + std::to_string(i) + "]", slot + "[" + indexSlot(i) + "]", t->element, out);
            }
            break;
    }
}

}  // namespace

// The catalogue is built once, on the first call. Every user gets the same shared pointers, which
// keeps identity comparisons such as the uint64 test valid.
const Types& Types::get() {
    static const Types types = [] {
        Types t;
        t.integer = makeScalar(Type::Kind::Int);
        t.bytes = makeScalar(Type::Kind::Bytes);
        t.sig = makeNamedBytes("sig");
        t.pubkey = makeNamedBytes("pubkey");
        t.P = makeStruct("P", {{"x", t.integer}, {"y", t.integer}});
        t.Q = makeStruct("Q", {{"p", t.P}, {"z", t.integer}});
        t.ints2 = makeArray(t.integer, 2);
        t.ints3 = makeArray(t.integer, 3);
        t.R = makeStruct("R", {{"a", t.ints2}, {"b", t.integer}});
        t.points2 = makeArray(t.P, 2);
        t.ints4 = makeArray(t.integer, 4);
        t.uint64 = makeNamedBytes("uint64");
        return t;
    }();
    return types;
}

// Both paths start from the same prefix, which is the parameter name.
std::vector<Leaf> leavesOf(const std::string& prefix, const TypeRef& t) {
    std::vector<Leaf> out;
    collectLeaves(prefix, prefix, t, out);
    return out;
}

// ---- values ----------------------------------------------------------------------------------

Bytes encodeNumber(int64_t value) {
    // Encodes a minimal little-endian sign-magnitude number, with 0 as the empty value. Examples:
    // 127 → 7f, 128 → 80 00 (an extra byte because the top bit is taken), 255 → ff 00, -1 → 81,
    // -128 → 80 80.
    Bytes out;
    if (value == 0) return out;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic avoids overflow for INT64_MIN, whose magnitude 2^63 encodes
    // as eight bytes plus a sign byte.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    while (magnitude) {
        out.push_back(static_cast<uint8_t>(magnitude & 0xff));
        magnitude >>= 8;
    }
    if (out.back() & 0x80) {
        out.push_back(negative ? 0x80 : 0x00);
    } else if (negative) {
        out.back() |= 0x80;
    }
    return out;
}

std::string hexText(const Bytes& bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A value is false when every byte is zero, except that the last byte may be 0x80 (negative zero).
// So empty, 00 and 00 80 are false; 01 and 80 00 are true.
bool truthy(const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0 && !(i + 1 == bytes.size() && bytes[i] == 0x80)) return true;
    }
    return false;
}

namespace {

// An index expression as the printer writes one: literals, reads and operators, nested operators
// bracketed.
std::string indexText(const Expr& e, bool operand) {
    // Only literals, reads, negation and binary operators can appear inside an index. Negative
    // literals and nested operators are bracketed when they are operands: `a - (-1)`, `(i + 1) *
    // 2`.
    switch (e.kind) {
        case Expr::Kind::Number:
            return operand && e.number < 0 ? "(" + std::to_string(e.number) + ")" : std::to_string(e.number);
        case Expr::Kind::Read: return e.path.text();
        case Expr::Kind::Negate: return "-" + indexText(*e.args[0], true);
        case Expr::Kind::Binary: {
            const std::string text = indexText(*e.args[0], true) + " " + e.op + " " + indexText(*e.args[1], true);
            return operand ? "(" + text + ")" : text;
        }
        default: throw std::logic_error("printer: an index that is no arithmetic");
    }
}

}  // namespace

// An index expression takes precedence over an index variable, and the variable over the constant
// index.
std::string Path::text() const {
    std::string out = root;
    for (const auto& step : steps) {
        if (step.isField) {
            out += "." + step.field;
        } else if (step.indexExpr) {
            out += "[" + indexText(*step.indexExpr, false) + "]";
        } else {
            out += "[" + (step.indexVariable.empty() ? std::to_string(step.index) : step.indexVariable) + "]";
        }
    }
    return out;
}

std::string Verdict::text() const {
    // A stopped run is always reported as refusing, whatever `accepted` holds.
    if (stopped) return "refuses (stops: " + why + ")";
    return std::string(accepted ? "accepts" : "refuses") + " (leaves 0x" + hexText(top) + ")";
}

std::string printInputs(const Inputs& inputs) {
    std::string out;
    for (const auto& [name, bytes] : inputs) {
        if (!out.empty()) out += ", ";
        out += name + "=0x" + hexText(bytes);
    }
    return out;
}

// ---- printing --------------------------------------------------------------------------------

namespace {

std::string numberText(int64_t value) { return std::to_string(value); }

// Unfilled holes print as 0 for numbers and 0x01 for hex, the same defaults Machine::hole uses, so
// the printed text and the evaluated program agree.
class Printer {
public:
    explicit Printer(const Program& program) : program(program) {}

    std::string expr(const Expr& e, bool operand = false) const {
        switch (e.kind) {
            case Expr::Kind::Number: {
                int64_t value = e.number;
                // A filled hole replaces the literal's own number.
                if (e.hole >= 0) value = holeNumber(e.hole);
                const std::string text = numberText(value);
                return operand && value < 0 ? "(" + text + ")" : text;
            }
            case Expr::Kind::Hex: {
                const Bytes bytes = e.hole >= 0 ? holeBytes(e.hole) : e.hex;
                return "0x" + hexText(bytes);
            }
            case Expr::Kind::Read: return e.path.text();
            case Expr::Kind::Clone: return e.path.text() + ".Clone()";
            case Expr::Kind::Binary: {
                const std::string text = expr(*e.args[0], true) + " " + e.op + " " + expr(*e.args[1], true);
                return operand ? "(" + text + ")" : text;
            }
            case Expr::Kind::Negate: return "-" + expr(*e.args[0], true);
            case Expr::Kind::Call:
            case Expr::Kind::Helper: return e.op + "(" + list(e.args) + ")";
            case Expr::Kind::List: return "{" + list(e.args) + "}";
            case Expr::Kind::Array: return "[" + list(e.args) + "]";
        }
        return "";
    }

    void block(const std::vector<StmtPtr>& body, int indent, std::ostringstream& out) const {
        for (const auto& s : body) stmt(*s, indent, out);
    }

private:
    const Program& program;

    int64_t holeNumber(int hole) const {
        const auto found = program.holes.find(hole);
        if (found == program.holes.end()) return 0;
        const Bytes& b = found->second.bytes;
        // Holes hold minimal numbers.
        int64_t value = 0;
        // The last byte's sign bit is masked off and applied after the loop. For example, 80 80
        // gives 0x80 | 0<<8 = 128, which becomes -128.
        for (size_t i = 0; i < b.size(); ++i) value |= static_cast<int64_t>(b[i] & (i + 1 == b.size() ? 0x7f : 0xff)) << (8 * i);
        if (!b.empty() && (b.back() & 0x80)) value = -value;
        return value;
    }
    Bytes holeBytes(int hole) const {
        const auto found = program.holes.find(hole);
        return found == program.holes.end() ? Bytes{0x01} : found->second.bytes;
    }

    std::string list(const std::vector<ExprPtr>& args) const {
        std::string out;
        for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + expr(*args[i]);
        return out;
    }

    void stmt(const Stmt& s, int indent, std::ostringstream& out) const {
        // Each nesting level adds four spaces; function bodies start at eight.
        const std::string pad(static_cast<size_t>(indent), ' ');
        switch (s.kind) {
            case Stmt::Kind::Declare: out << pad << s.name << ": " << s.typeText << " = " << expr(*s.value) << "\n"; break;
            case Stmt::Kind::Assign: out << pad << s.target.text() << " = " << expr(*s.value) << "\n"; break;
            case Stmt::Kind::Destructure: {
                std::string names;
                for (size_t i = 0; i < s.names.size(); ++i) names += (i ? ", " : "") + s.names[i];
                out << pad << "{" << names << "} = " << expr(*s.value) << "\n";
                break;
            }
            case Stmt::Kind::Verify:
                out << pad << s.function << "(" << expr(*s.left) << ", " << expr(*s.right) << ")\n";
                break;
            case Stmt::Kind::CallHelper: out << pad << expr(*s.value) << "\n"; break;
            case Stmt::Kind::If:
                out << pad << "if " << expr(*s.condition) << ":\n";
                block(s.thenBody, indent + 4, out);
                // Only an if decided while compiling may go without an else.
                if (!s.elseBody.empty()) {
                    out << pad << "else:\n";
                    block(s.elseBody, indent + 4, out);
                }
                break;
            case Stmt::Kind::For: {
                std::string args;
                for (size_t i = 0; i < s.rangeArgs.size(); ++i) args += (i ? ", " : "") + numberText(s.rangeArgs[i]);
                out << pad << "for " << s.loopVariable << " in Range(" << args << "):\n";
                block(s.body, indent + 4, out);
                break;
            }
            case Stmt::Kind::Return: out << pad << "Return " << expr(*s.value) << "\n"; break;
            // The lowercase "return" names the values a helper keeps, while "Return" ends the
            // script. One name prints bare; several print in braces.
            case Stmt::Kind::Keep:
                if (s.names.size() == 1) {
                    out << pad << "return " << s.names[0] << "\n";
                } else {
                    std::string names;
                    for (size_t i = 0; i < s.names.size(); ++i) names += (i ? ", " : "") + s.names[i];
                    out << pad << "return {" << names << "}\n";
                }
                break;
        }
    }
};

void printFunction(const Printer& printer, const Function& f, std::ostringstream& out) {
    // Each function is preceded by a blank line, and the return type is printed only when there is
    // one.
    out << "\n    def " << f.name << "(";
    for (size_t i = 0; i < f.params.size(); ++i) {
        out << (i ? ", " : "") << f.params[i].first << ": " << f.params[i].second->text();
    }
    out << ")";
    if (!f.returnType.empty()) out << " -> " << f.returnType;
    out << ":\n";
    printer.block(f.body, 8, out);
}

}  // namespace

// Structs come first, then the helpers, then main last.
std::string printProgram(const Program& program) {
    std::ostringstream out;
    out << "Contract Random:\n";
    for (const auto& s : program.structs) {
        out << "    Struct " << s->name << ":\n";
        for (const auto& [field, type] : s->fields) out << "        " << field << ": " << type->text() << "\n";
    }
    const Printer printer(program);
    for (const auto& h : program.helpers) printFunction(printer, h, out);
    printFunction(printer, program.main, out);
    return out.str();
}

// ---- evaluation ------------------------------------------------------------------------------

namespace {

// Both are thrown to unwind a run: Finish carries the value of a Return, and Stop the reason the
// script fails.
struct Stop {
    std::string why;
};
struct Finish {
    Bytes top;
};

// Unsigned arithmetic wraps modulo 2^64 without undefined behaviour, and casting back gives the
// two's-complement result.
int64_t wrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t wrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t wrapMul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// The exact result, and whether it fits in 64 bits (the wrapped value is what the test interpreter gives).
struct Exact {
    int64_t value;
    bool fits;
};
Exact exactAdd(int64_t a, int64_t b) {
    int64_t out = 0;
    // INT64_MAX + 1 gives value INT64_MIN with fits false.
    const bool over = __builtin_add_overflow(a, b, &out);
    return {over ? wrapAdd(a, b) : out, !over};
}
Exact exactSub(int64_t a, int64_t b) {
    int64_t out = 0;
    const bool over = __builtin_sub_overflow(a, b, &out);
    return {over ? wrapSub(a, b) : out, !over};
}
Exact exactMul(int64_t a, int64_t b) {
    int64_t out = 0;
    const bool over = __builtin_mul_overflow(a, b, &out);
    return {over ? wrapMul(a, b) : out, !over};
}

// A script number as the simulator reads it: up to 8 bytes, little-endian sign and magnitude.
int64_t decodeNumber(const Bytes& b) {
    // A value longer than 8 bytes stops the run, which means the 9-byte encoding of INT64_MIN can
    // never be read back. Empty decodes to 0, and 81 decodes to -1.
    if (b.size() > 8) throw Stop{"a number longer than 8 bytes"};
    if (b.empty()) return 0;
    uint64_t magnitude = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        const uint8_t byte = i + 1 == b.size() ? static_cast<uint8_t>(b[i] & 0x7f) : b[i];
        magnitude |= static_cast<uint64_t>(byte) << (8 * i);
    }
    const int64_t value = static_cast<int64_t>(magnitude);
    return (b.back() & 0x80) ? wrapSub(0, value) : value;
}

Bytes sha256(const Bytes& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // This is a one-shot SHA-256, which yields 32 bytes.
    EVP_Digest(data.data(), data.size(), out, &length, EVP_sha256(), nullptr);
    return Bytes(out, out + length);
}

Value scalar(Bytes bytes) {
    Value v;
    v.bytes = std::move(bytes);
    return v;
}

// Each helper call gets a fresh Env holding only its parameters, so a helper cannot see or change
// its caller's variables.
struct Env {
    std::map<std::string, Value> values;
    std::map<std::string, TypeRef> types;
};

class Machine {
public:
    Machine(const Program& program, std::map<int, std::vector<Value>>* observe) : program(program), observe(observe) {}

    // Parameters are built from the inputs by their leaf paths. Falling off the end of main
    // without a Return counts as a stop with "no Return".
    Verdict run(const Inputs& inputs) {
        Env env;
        for (const auto& [name, type] : program.main.params) {
            env.types[name] = type;
            env.values[name] = build(name, type, inputs);
        }
        Verdict verdict;
        try {
            exec(env, program.main.body, nullptr);
            verdict.stopped = true;
            verdict.why = "no Return";
        } catch (const Finish& finish) {
            verdict.top = finish.top;
            verdict.accepted = truthy(finish.top);
        } catch (const Stop& stop) {
            verdict.stopped = true;
            verdict.why = stop.why;
        }
        // These are reported even for a stopped run, covering every number produced until the
        // stop.
        verdict.largest = largest;
        verdict.beyond64 = beyond64;
        return verdict;
    }

private:
    const Program& program;
    std::map<int, std::vector<Value>>* observe;
    uint64_t largest = 0;

    bool beyond64 = false;

    // Every number produced passes through here. INT64_MIN counts as beyond 64 bits because its
    // encoding takes 9 bytes, which decodeNumber refuses.
    Value num(int64_t n) {
        const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
        largest = std::max(largest, magnitude);
        if (n == std::numeric_limits<int64_t>::min()) beyond64 = true;
        return scalar(encodeNumber(n));
    }
    Value num(Exact e) {
        if (!e.fits) beyond64 = true;
        return num(e.value);
    }

    // A leaf missing from the inputs keeps empty bytes, which read as the number 0.
    static Value build(const std::string& prefix, const TypeRef& t, const Inputs& inputs) {
        Value v;
        switch (t->kind) {
            case Type::Kind::Int:
            case Type::Kind::Bytes: {
                const auto found = inputs.find(prefix);
                if (found != inputs.end()) v.bytes = found->second;
                break;
            }
            case Type::Kind::Struct:
                for (const auto& [field, type] : t->fields) v.parts.push_back(build(prefix + "." + field, type, inputs));
                break;
            case Type::Kind::Array:
                if (t->element == Types::get().uint64) {
                    // One value of 8 bytes per element; element i is its bytes 8i to 8i + 7.
                    const auto found = inputs.find(prefix);
                    const Bytes whole = found == inputs.end() ? Bytes{} : found->second;
                    for (size_t i = 0; i < static_cast<size_t>(t->count); ++i) {
                        // A short input gives short or empty elements. For a count of 2 with 12
                        // bytes, element 0 gets bytes 0–7 and element 1 gets bytes 8–11.
                        const size_t from = std::min(whole.size(), 8 * i), to = std::min(whole.size(), 8 * i + 8);
                        v.parts.push_back(scalar(Bytes(whole.begin() + static_cast<long>(from), whole.begin() + static_cast<long>(to))));
                    }
                    break;
                }
                for (int i = 0; i < t->count; ++i) v.parts.push_back(build(prefix + "[" + std::to_string(i) + "]", t->element, inputs));
                break;
        }
        return v;
    }

    // The value a path names and its type.
    std::pair<Value*, TypeRef> locate(Env& env, const Path& path) {
        // Steps are walked from the root. Each field or index moves both the value pointer and its
        // type, so the result carries the type of the exact part named.
        const auto found = env.values.find(path.root);
        if (found == env.values.end()) throw std::logic_error("evaluator: unknown variable " + path.root);
        Value* v = &found->second;
        TypeRef t = env.types.at(path.root);
        for (const auto& step : path.steps) {
            if (step.isField) {
                size_t i = 0;
                while (i < t->fields.size() && t->fields[i].first != step.field) ++i;
                if (i == t->fields.size()) throw std::logic_error("evaluator: no field " + step.field);
                v = &v->parts.at(i);
                t = t->fields[i].second;
            } else {
                int64_t index = step.index;
                if (step.indexExpr) {
                    // An index expression is evaluated against the current variables, so its reads
                    // see earlier stores in the same run.
                    index = decodeNumber(eval(env, *step.indexExpr).bytes);
                } else if (!step.indexVariable.empty()) {
                    index = decodeNumber(env.values.at(step.indexVariable).bytes);
                }
                // Only a program written to be refused indexes outside its array; it has no verdict.
                if (index < 0 || static_cast<size_t>(index) >= v->parts.size()) throw Stop{"index outside the array"};
                v = &v->parts.at(static_cast<size_t>(index));
                t = t->element;
            }
        }
        return {v, t};
    }

    // Fills the leaves of `t` from the flattened entries of a brace list or array literal.
    static void fill(Value& target, const TypeRef& t, const std::vector<Value>& entries, size_t& at) {
        // Entries are consumed depth-first in leaf order. A P[2] literal with entries 1, 2, 3, 4
        // gives [{x=1, y=2}, {x=3, y=4}].
        if (t->scalar()) {
            target = entries.at(at++);
            return;
        }
        target.parts.resize(t->kind == Type::Kind::Struct ? t->fields.size() : static_cast<size_t>(t->count));
        for (size_t i = 0; i < target.parts.size(); ++i) {
            fill(target.parts[i], t->kind == Type::Kind::Struct ? t->fields[i].second : t->element, entries, at);
        }
    }

    // The value of `e` when it is stored into something of type `t` (lists and literals need it).
    Value valueFor(Env& env, const Expr& e, const TypeRef& t) {
        // All entries are evaluated before fill runs, so `p = {p.y, p.x}` swaps the two fields.
        if (e.kind == Expr::Kind::List || e.kind == Expr::Kind::Array) {
            std::vector<Value> entries;
            for (const auto& arg : e.args) entries.push_back(eval(env, *arg));  // all read before any store
            Value out;
            size_t at = 0;
            fill(out, t, entries, at);
            return out;
        }
        return eval(env, e);
    }

    void record(int hole, const Value& v) {
        if (observe) (*observe)[hole].push_back(v);
    }
    // A hole is open only while observing and only while the program has no value for it.
    bool open(const Expr& e) const { return observe && e.hole >= 0 && !program.holes.count(e.hole); }

    Value hole(const Expr& e) {
        const auto found = program.holes.find(e.hole);
        if (found != program.holes.end()) return found->second;
        // These defaults (01 for hex, 0 for numbers) match what Printer writes for an unfilled
        // hole.
        return e.kind == Expr::Kind::Hex ? scalar({0x01}) : num(0);
    }

    Value eval(Env& env, const Expr& e) {
        switch (e.kind) {
            case Expr::Kind::Number: return e.hole >= 0 ? hole(e) : num(e.number);
            case Expr::Kind::Hex: return e.hole >= 0 ? hole(e) : scalar(e.hex);
            case Expr::Kind::Read:
            case Expr::Kind::Clone: return *locate(env, e.path).first;
            // Negation goes through exactSub so that a result leaving 64 bits is recorded.
            case Expr::Kind::Negate: return num(exactSub(0, decodeNumber(eval(env, *e.args[0]).bytes)));
            case Expr::Kind::Binary: return binary(env, e);
            case Expr::Kind::Call: return call(env, e);
            case Expr::Kind::Helper: {
                const std::vector<Value> kept = helper(env, e);
                // A helper used as a value must keep exactly one value; in a program that must be
                // refused, the run stops here instead.
                if (kept.size() != 1) {
                    twoValuesInOnePlace();
                    throw std::logic_error("evaluator: helper keeps " + std::to_string(kept.size()));
                }
                return kept[0];
            }
            case Expr::Kind::List:
            case Expr::Kind::Array: throw std::logic_error("evaluator: a list outside a store");
        }
        return {};
    }

    Value binary(Env& env, const Expr& e) {
        const Value left = eval(env, *e.args[0]);
        // Only the right operand can be an open hole. Its recorded bound is the left value, and
        // the comparison is taken as holding so the run continues.
        if (open(*e.args[1])) {
            // The comparison with an open hole holds; the hole takes its bound from this value.
            record(e.args[1]->hole, left);
            return num(1);
        }
        const Value right = eval(env, *e.args[1]);
        // Equality compares raw bytes, so a non-minimal input such as 00 does not equal the number
        // 0 (empty).
        if (e.op == "==") return num(left.bytes == right.bytes);
        if (e.op == "!=") return num(left.bytes != right.bytes);
        const int64_t a = decodeNumber(left.bytes), b = decodeNumber(right.bytes);
        if (e.op == "+") return num(exactAdd(a, b));
        if (e.op == "-") return num(exactSub(a, b));
        if (e.op == "*") return num(exactMul(a, b));
        if (e.op == "/") {
            if (b == 0) throw Stop{"division by zero"};
            // Division truncates toward zero (-7 / 2 = -3). Dividing by -1 goes through exactSub
            // so that INT64_MIN / -1 is marked as beyond 64 bits instead of being computed
            // directly.
            return num(b == -1 ? exactSub(0, a) : Exact{a / b, true});
        }
        if (e.op == "<") return num(a < b);
        if (e.op == ">") return num(a > b);
        if (e.op == "<=") return num(a <= b);
        if (e.op == ">=") return num(a >= b);
        throw std::logic_error("evaluator: operator " + e.op);
    }

    // The values a list argument of MultiSig holds, in order: an array literal's entries, or an array's
    // elements.
    std::vector<Bytes> listOf(Env& env, const Expr& e) {
        std::vector<Bytes> out;
        if (e.kind == Expr::Kind::Array) {
            for (const auto& entry : e.args) out.push_back(eval(env, *entry).bytes);
            return out;
        }
        for (const auto& part : eval(env, e).parts) out.push_back(part.bytes);
        return out;
    }

    // Every signature is by a key that comes after the key of the signature before it (a signature by
    // key K being the bytes of K, never empty).
    bool multiSig(Env& env, const Expr& signatures, const Expr& keys) {
        // Signatures are matched greedily, each against a key after the previous one. With
        // signatures [c2, c1] and keys [c1, c2, c3], c2 matches index 1, so c1 is searched for
        // only from index 2 and the check fails. This is the same order that multiSigStandIn
        // enforces on the script.
        const std::vector<Bytes> sigs = listOf(env, signatures);
        const std::vector<Bytes> pubkeys = listOf(env, keys);
        size_t next = 0;
        for (const Bytes& sig : sigs) {
            while (next < pubkeys.size() && (sig.empty() || pubkeys[next] != sig)) ++next;
            if (next == pubkeys.size()) return false;
            ++next;
        }
        return true;
    }

    // A call with two values where one is taken is only written into programs the compiler must refuse,
    // which run only to fill their holes: the run stops there.
    void twoValuesInOnePlace() const {
        // When the program need not be refused, this returns, and the caller goes on to its own
        // error.
        if (!program.mustBeRefused.empty()) throw Stop{"two values where one is expected"};
    }

    Value call(Env& env, const Expr& e) {
        // Outside a refusable program, Split falls through to the unknown-function error, because
        // a value position cannot take its two parts.
        if (e.op == "Split") twoValuesInOnePlace();
        if (e.op == "MultiSig") return num(multiSig(env, *e.args.at(0), *e.args.at(1)) ? 1 : 0);
        std::vector<Value> args;
        for (const auto& arg : e.args) args.push_back(eval(env, *arg));
        const auto n = [&](size_t i) { return decodeNumber(args.at(i).bytes); };
        if (e.op == "Min") return num(std::min(n(0), n(1)));
        if (e.op == "Max") return num(std::max(n(0), n(1)));
        if (e.op == "Mod") {
            if (n(1) == 0) throw Stop{"modulo by zero"};
            // The remainder takes the dividend's sign (-7 Mod 3 = -1). A divisor of -1 gives 0
            // directly.
            return num(n(1) == -1 ? 0 : n(0) % n(1));
        }
        // Within is half-open: it holds for n(1) ≤ n(0) < n(2).
        if (e.op == "Within") return num(n(1) <= n(0) && n(0) < n(2));
        if (e.op == "Cat") {
            Bytes out = args[0].bytes;
            out.insert(out.end(), args[1].bytes.begin(), args[1].bytes.end());
            return scalar(out);
        }
        if (e.op == "Sha256") return scalar(sha256(args[0].bytes));
        if (e.op == "Size") return num(static_cast<int64_t>(args[0].bytes.size()));
        if (e.op == "Move") return args.at(0);
        throw std::logic_error("evaluator: function " + e.op);
    }

    // The values a helper keeps, or what a Split gives.
    std::vector<Value> helper(Env& env, const Expr& e) {
        if (e.kind == Expr::Kind::Call && e.op == "Split") {
            const Value data = eval(env, *e.args[0]);
            const int64_t at = decodeNumber(eval(env, *e.args[1]).bytes);
            // A split at the full size is allowed and gives an empty right part.
            if (at < 0 || static_cast<uint64_t>(at) > data.bytes.size()) throw Stop{"split out of range"};
            const auto cut = data.bytes.begin() + at;
            return {scalar(Bytes(data.bytes.begin(), cut)), scalar(Bytes(cut, data.bytes.end()))};
        }
        const Function* f = nullptr;
        for (const auto& h : program.helpers) {
            // If several helpers share a name, the last one in the list wins.
            if (h.name == e.op) f = &h;
        }
        if (!f) throw std::logic_error("evaluator: unknown helper " + e.op);
        Env inner;
        for (size_t i = 0; i < f->params.size(); ++i) {
            inner.types[f->params[i].first] = f->params[i].second;
            // Arguments are evaluated in the caller's Env before the helper body runs.
            inner.values[f->params[i].first] = eval(env, *e.args.at(i));
        }
        std::vector<Value> kept;
        // Keep statements fill `kept`. A Return inside the helper throws Finish out of the whole
        // run.
        exec(inner, f->body, &kept);
        return kept;
    }

    void store(Env& env, const std::string& name, const TypeRef& t, Value v) {
        env.types[name] = t;
        env.values[name] = std::move(v);
    }

    void exec(Env& env, const std::vector<StmtPtr>& body, std::vector<Value>* kept) {
        for (const auto& s : body) execOne(env, *s, kept);
    }

    void execOne(Env& env, const Stmt& s, std::vector<Value>* kept) {
        switch (s.kind) {
            case Stmt::Kind::Declare: {
                // The declared type text decides how brace lists and array literals are laid out.
                const TypeRef t = typeOfText(s.typeText, env, *s.value);
                store(env, s.name, t, valueFor(env, *s.value, t));
                break;
            }
            case Stmt::Kind::Assign: {
                // This first locate is used only for the target's type; the target is located
                // again after evaluation.
                const TypeRef t = locate(env, s.target).second;
                Value v = valueFor(env, *s.value, t);  // every read happens before the store
                *locate(env, s.target).first = std::move(v);
                break;
            }
            case Stmt::Kind::Destructure: {
                const std::vector<Value> values = helper(env, *s.value);
                // A wrong count is only written into programs the compiler must refuse, which are
                // never run for a verdict; the names that have a value get it.
                if (values.size() != s.names.size() && program.mustBeRefused.empty()) {
                    throw std::logic_error("evaluator: destructuring count");
                }
                for (size_t i = 0; i < values.size() && i < s.names.size(); ++i) {
                    // Split, being a Call, gives byte values; a helper's kept values are stored as
                    // ints.
                    const bool isBytes = s.value->kind == Expr::Kind::Call;
                    store(env, s.names[i], isBytes ? Types::get().bytes : Types::get().integer, values[i]);
                }
                break;
            }
            case Stmt::Kind::Verify: {
                if (s.function == "MultiSigVerify") {
                    if (!multiSig(env, *s.left, *s.right)) throw Stop{"MultiSigVerify failed"};
                    break;
                }
                const Value left = eval(env, *s.left);
                if (open(*s.right)) {
                    record(s.right->hole, left);
                    break;
                }
                const Value right = eval(env, *s.right);
                // Require compares bytes. Other verify functions compare as numbers, so there 00
                // and the empty value are equal.
                const bool equal = s.function == "Require" ? left.bytes == right.bytes
                                                           : decodeNumber(left.bytes) == decodeNumber(right.bytes);
                if (!equal) throw Stop{s.function + " failed"};
                break;
            }
            case Stmt::Kind::CallHelper:
                // Delete drops what it names; a later write gives it a value again.
                if (s.value->kind == Expr::Kind::Call && s.value->op == "Delete") break;
                helper(env, *s.value);
                break;
            case Stmt::Kind::If: {
                // Only the chosen branch runs. An if with no else simply does nothing when its
                // condition is false.
                const bool taken = truthy(eval(env, *s.condition).bytes);
                exec(env, taken ? s.thenBody : s.elseBody, kept);
                break;
            }
            case Stmt::Kind::For: {
                // One argument means Range(end), two mean Range(start, end), and three add a step.
                // Range(5, 0, -2) yields 5, 3, 1.
                const int64_t start = s.rangeArgs.size() == 1 ? 0 : s.rangeArgs[0];
                const int64_t end = s.rangeArgs.size() == 1 ? s.rangeArgs[0] : s.rangeArgs[1];
                const int64_t step = s.rangeArgs.size() == 3 ? s.rangeArgs[2] : 1;
                for (int64_t i = start; step > 0 ? i < end : i > end; i += step) {
                    // Each pass stores the loop variable as an int before the body runs, so the
                    // body reads the current count.
                    store(env, s.loopVariable, Types::get().integer, num(i));
                    exec(env, s.body, kept);
                }
                break;
            }
            case Stmt::Kind::Return: {
                const Value v = eval(env, *s.value);
                throw Finish{v.bytes};
            }
            case Stmt::Kind::Keep:
                // Outside a helper `kept` is null, so a Keep there does nothing.
                if (kept) {
                    for (const auto& name : s.names) kept->push_back(env.values.at(name));
                }
                break;
        }
    }

    TypeRef typeOfText(const std::string& text, Env& env, const Expr& value) {
        const Types& T = Types::get();
        // Only the catalogue's type texts are recognised; any other text takes the type of the
        // value.
        if (text == "int") return T.integer;
        if (text == "hex") return T.bytes;
        if (text == "P") return T.P;
        if (text == "Q") return T.Q;
        if (text == "R") return T.R;
        if (text == "int[2]") return T.ints2;
        if (text == "int[3]") return T.ints3;
        if (text == "int[4]") return T.ints4;
        if (text == "P[2]") return T.points2;
        // auto: the type of the value.
        return typeOfExpr(env, value);
    }

    TypeRef typeOfExpr(Env& env, const Expr& e) {
        const Types& T = Types::get();
        switch (e.kind) {
            case Expr::Kind::Hex: return T.bytes;
            case Expr::Kind::Read:
            case Expr::Kind::Clone: return locate(env, e.path).second;
            case Expr::Kind::Call:
                // Only Cat and Sha256 are typed as bytes; every other call is typed int.
                return e.op == "Cat" || e.op == "Sha256" ? T.bytes : T.integer;
            default: return T.integer;
        }
    }
};

}  // namespace

Verdict evaluate(const Program& program, const Inputs& inputs, std::map<int, std::vector<Value>>* observe) {
    // A fresh Machine per call resets `largest` and `beyond64`, so each verdict reports only its
    // own run.
    return Machine(program, observe).run(inputs);
}

}  // namespace randomcontract
