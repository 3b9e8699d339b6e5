#pragma once
// Small random contracts of one public function, written from the language's rules and never from the
// compiler's code generation: a program representation, its printer, a reference evaluator over that
// representation, and a generator that only makes programs the ownership rules accept (every stack
// value read once unless cloned, branches that leave the stack alike or end the script, loops that
// declare nothing). The evaluator gives the verdict of a spend: the value `Return` leaves, or a refusal
// when a verify fails or an opcode stops (division by zero, a split out of range).

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace randomcontract {

using Bytes = std::vector<uint8_t>;

// ---- types -----------------------------------------------------------------------------------

struct Type;
using TypeRef = std::shared_ptr<const Type>;

struct Type {
    enum class Kind { Int, Bytes, Struct, Array };
    Kind kind = Kind::Int;
    std::string name;                                    // a struct's name; a byte type's own name ("sig")
    std::vector<std::pair<std::string, TypeRef>> fields;  // a struct's fields in order
    TypeRef element;                                     // an array's element type
    int count = 0;                                       // an array's size

    bool scalar() const { return kind == Kind::Int || kind == Kind::Bytes; }
    std::string text() const;  // as a declaration writes it: "int", "hex", "P", "int[2]", "P[2]"
};

// The fixed set of types the generator draws from.
struct Types {
    TypeRef integer, bytes;
    TypeRef sig, pubkey;  // bytes under the names signatures and keys are declared with
    TypeRef P;      // x: int, y: int
    TypeRef Q;      // p: P, z: int
    TypeRef R;      // a: int[2], b: int
    TypeRef ints2, ints3, points2;  // int[2], int[3], P[2]
    TypeRef ints4;                  // int[4]
    // The element of a uint64[N] array, which the lock takes whole as one value of N 8-byte numbers.
    TypeRef uint64;
    static const Types& get();
};

// One leaf of a value of type `t` below `prefix`: the text a source reads it with ("p.x", "ps[1].y")
// and the name the unlocking template gives it ("p.x", "ps[0x51].y").
struct Leaf {
    std::string source;
    std::string slot;
    TypeRef type;
};
std::vector<Leaf> leavesOf(const std::string& prefix, const TypeRef& t);

// ---- values ----------------------------------------------------------------------------------

// A scalar is its bytes; a struct or array is its parts in order.
struct Value {
    Bytes bytes;
    std::vector<Value> parts;
};

Bytes encodeNumber(int64_t value);  // minimal script number
std::string hexText(const Bytes& bytes);
bool truthy(const Bytes& bytes);

// ---- programs --------------------------------------------------------------------------------

struct Expr;
using ExprPtr = std::shared_ptr<Expr>;

// A path to a variable or to a part of it: `p`, `p.x`, `ps[1].y`, `xs[i]` (a loop variable as index),
// `xs[i * 2 + 1]` (an index computed while compiling from loop variables, constants and literals).
struct Step {
    bool isField = false;
    std::string field;
    int index = 0;
    std::string indexVariable;  // set: the index is this loop variable
    ExprPtr indexExpr;          // set: the index is this expression
};
struct Path {
    std::string root;
    std::vector<Step> steps;
    std::string text() const;
};

// A hole is a constant the generator leaves open; the evaluator fills it from a run with the base
// inputs, so that the base spend passes the verify that holds it.
enum class HoleKind { Equal, AtLeast, AtMost };

struct Expr {
    enum class Kind {
        Number,   // an int literal (or a hole)
        Hex,      // a bytes literal (or a hole)
        Read,     // a variable or a part of it (moves the value)
        Clone,    // name.Clone()
        Binary,   // + - * / == != < > <= >=
        Negate,   // -e
        Call,     // an opcode function: Min, Max, Mod, Within, Cat, Sha256, Size, MultiSig
        Helper,   // a private function that keeps one value
        List,     // a brace list {a, b}
        Array,    // an array literal [a, b]
    };
    Kind kind = Kind::Number;
    int64_t number = 0;
    Bytes hex;
    Path path;
    std::string op;  // operator or function name
    std::vector<ExprPtr> args;
    int hole = -1;
    HoleKind holeKind = HoleKind::Equal;
};

struct Stmt;
using StmtPtr = std::shared_ptr<Stmt>;

struct Stmt {
    enum class Kind {
        Declare,      // name: type = value
        Assign,       // target = value
        Destructure,  // {names} = call
        Verify,       // NumEqualVerify(a, b) or Require(a, b)
        CallHelper,   // _h(args) as a statement
        If,
        For,
        Return,  // Return value (ends the script)
        Keep,    // return x / return {x, y} (a helper's results)
    };
    Kind kind = Kind::Declare;
    std::string name, typeText;  // Declare
    Path target;                 // Assign
    ExprPtr value;               // Declare, Assign, Destructure (a Call or Helper), Return, CallHelper
    std::vector<std::string> names;  // Destructure targets, Keep names
    std::string function;             // Verify: "NumEqualVerify", "Require" or "MultiSigVerify"
    ExprPtr left, right;              // Verify
    ExprPtr condition;                // If
    std::vector<StmtPtr> thenBody, elseBody, body;
    std::string loopVariable;  // For
    std::vector<int64_t> rangeArgs;
};

struct Function {
    std::string name;
    std::vector<std::pair<std::string, TypeRef>> params;
    std::vector<StmtPtr> body;
    int results = 0;  // helpers: values kept by the final `return`
    std::string returnType;  // helpers: the result type declared after `->`, if any
};

struct Program {
    std::vector<TypeRef> structs;  // in definition order
    std::vector<Function> helpers;
    Function main;  // the public function f
    std::map<int, Value> holes;
    std::string mustBeRefused;  // set: the program breaks a rule here (says which), and no lock may come of it
    std::string refusedWith;    // set with mustBeRefused: a text the compiler's errors must hold
};

std::string printProgram(const Program& program);

// Values of the public function's parameter leaves, by source text ("a", "p.x", "xs[1]").
using Inputs = std::map<std::string, Bytes>;
std::string printInputs(const Inputs& inputs);

// ---- evaluation ------------------------------------------------------------------------------

struct Verdict {
    bool accepted = false;
    bool stopped = false;  // refused by a failed verify or an opcode that stops
    std::string why;       // why it stopped
    Bytes top;             // the value `Return` left, when it did not stop
    uint64_t largest = 0;  // the largest magnitude of any number computed
    // A number left the signed 64-bit range (or was -2^63, which no numeric opcode reads): the test
    // interpreter wraps where the chain computes exactly, so the spend has no verdict to compare.
    bool beyond64 = false;
    std::string text() const;
};

// Runs the program on the inputs. With `observe`, verifies always pass and the value each hole's
// expression takes is recorded in `observed` (first value for Equal, bounds for the others).
Verdict evaluate(const Program& program, const Inputs& inputs, std::map<int, std::vector<Value>>* observe = nullptr);

// ---- generation ------------------------------------------------------------------------------

// Construct families the generator may use, each switchable.
struct Families {
    bool bytes = true;               // hex parameters, Cat, Sha256, Size, Split
    bool branches = true;            // if/else: both ending, one ending, or leaving the stack alike
    bool nestedBranches = true;      // an if inside a branch
    bool nestedIfAfterDeclaration = true;  // a nested if after a branch declared a name (or kept a Size)
    bool loops = true;               // for over Range, accumulators, elements indexed by the loop variable
    bool literalLocals = true;       // locals declared with a literal, later given stack values
    bool helpers = true;             // private functions keeping one value
    bool helperPairs = true;         // return {a, b} and destructuring
    bool helperCompileTimeResults = true;  // a compile-time value among the values a helper keeps
    bool structs = true;             // struct parameters and locals, field reads and writes
    bool nestedStructs = true;       // a struct field of struct type, an array field
    bool arrays = true;              // array parameters and locals, element reads and writes
    bool structArrays = true;        // P[2] parameters
    bool selfReferencingLists = true;  // p = {p.y, p.x}, xs = [xs[1], xs[0]] and the like
    bool wholeValueToPart = true;      // ps[0] = q, q.p = {a, b}, r.a = [c, d]
    bool cloneOfCompileTimeValues = true;  // x.Clone() (and Size) of a variable folding made a constant
    bool elementWriteAfterMove = true;     // xs[0] = e after the value of xs[0] was moved
    bool fieldWriteAfterRename = true;     // p.y = e (or p = {..}) after `a = p.y` handed p.y's slot to a
    bool compileTimeFieldWrite = true;     // s.x = e where s.x holds a compile-time value
    bool variableIntoPart = true;          // p.y = b (b's old slot stays; a later write of b in a branch drops it)
    bool branchWriteOfMovedVariable = true;  // x = e in a branch, x moved before but its slot still there
    bool fieldCloneAfterWholeMove = true;  // p.y.Clone() after p was moved whole and p.y written again
    bool branchWriteInPlace = true;        // x = x.Clone() + 1 in a branch, x still on the stack
    bool renameInBranch = true;            // v: auto = a (a plain read handed to a new name) inside a branch
    // Not well-formed on purpose: a second read of a moved value, which the compiler must refuse.
    bool useAfterMove = true;
    bool useAfterMoveOfLiteralLocal = true;  // the same for a local first declared with a literal
    // Well-formed again: a local declared with a literal, given a stack value, moved, then written.
    bool literalLocalRewriteAfterMove = true;
    // A branch that ends the script with a call of a helper whose body always ends it.
    bool endingHelpers = true;
    // The code after an if, one of whose branches ends the script, reads values only that branch moved.
    bool readAfterEndingBranch = true;
    // Not well-formed on purpose: a destructuring with more or fewer names than the call's values.
    bool destructureWrongCount = true;
    // A name whose value is known while compiling as a helper's argument: a local declared with a
    // literal, a value folding makes a constant, a struct with such fields, the loop variable in a body.
    bool compileTimeHelperArguments = true;
    // Fields and elements written with a constant (inside branches too, outer slots included) and read
    // several times in one expression and in later statements: a constant is never moved.
    bool knownFieldsReadOften = true;
    // An int parameter or stack local (still holding its value or moved) given a literal, a compile-time
    // local or literal arithmetic: that constant from then on, read several times, by value to a helper,
    // in later statements; inside branches the same constant, different ones, one branch only, or the
    // other branch ending the script. Different constants leave a stack value read once: a second read
    // is written as a program the compiler must refuse.
    bool stackVariableGivenConstant = true;
    // MultiSig and MultiSigVerify, 1-of-1 to 3-of-3: signatures and keys as array literals of parameters
    // or of an array's elements, or as array parameters whole; the spends sign with keys in order, out of
    // order, or with no key. A signature by key K is the bytes of K, as the tests' stand-in judges it.
    bool multiSig = true;
    // Elements chosen by an index computed while compiling: arithmetic over loop variables (nested loops
    // too) and constants, read, written and cloned, of int and struct arrays; an index that falls outside
    // the array, or an element read again after such an index moved it, is written as a program the
    // compiler must refuse.
    bool computedIndexes = true;
    // Literal arithmetic near +-2^63 whose exact values stay inside the signed 64-bit range: folded in
    // declarations, operands and comparisons, and computed by the script beside parameters.
    bool foldedArithmeticEdges = true;
    // Not well-formed on purpose: a field, element or element field moved away (read into a name, passed
    // to a helper, summed in a loop, moved in one branch, moved with its whole struct) and then cloned,
    // or a helper's parameter cloned after its body used it; the compiler must refuse the clone.
    bool fieldsMovedThenCloned = true;
    // A local that starts as a literal, a folded constant or a stack value, given values by the branches
    // of an if (both, one, nested ifs, inside an unrolled loop, beside a branch that ends the script)
    // and read after it.
    bool branchSetVariables = true;
    // Helpers whose branches return different values: different parameters, a parameter or a new
    // local, a constant, values of nested branches, a pair declared in another order per branch, a
    // value beside a branch that ends the script.
    bool helperResultsPerBranch = true;
    // Fields of a struct local and elements of an array local given values in the branches of an if
    // (with constants and stack values, by a loop variable's index), read after it.
    bool partsSetInBranches = true;
    // A local, a field or an element given a value only by the innermost of two or three nested ifs,
    // mostly on an inner else path, and read after the outer if.
    bool nestedInnerElseWrites = true;
    // Fields, elements, a field's elements and a nested struct's fields whose values are moved before an
    // if (by the condition, into a name, with the struct into a helper, with Move; elements by a loop
    // variable) and given values on every path; given one on one path only, the read after the if is
    // written as a program the compiler must refuse.
    bool partsConsumedBeforeIf = true;
    // Ifs decided while compiling (literal arithmetic, a local, an element or a field holding a constant,
    // an element of an array of literals, the loop variable; nested, without else): the kept branch gives
    // an outer local a constant read several times after it; the branch that never runs moves a value
    // read after it; a helper's kept branch returns a pair declared in either order, a constant among
    // them, or a single constant; a kept branch ends the script inside a branch decided at run time.
    bool decidedIfs = true;
    // Helpers whose parameters are named like the caller's locals they are called with, in another
    // order (moved, or cloned and read after the call): given a new value outside or inside branches
    // and returned, a clamp, passed on to a nested helper under each other's names.
    bool helperParametersNamedLikeCallerVariables = true;
    // A struct local given a whole struct (a parameter, a local, or a brace list of another struct's
    // fields) outside an if and in its branches (one, both, beside one that ends the script), the largest
    // element of a struct array across an unrolled loop, and in a helper; from constants, stack values,
    // a whole struct (`x: auto = a`) or values read away.
    bool wholeStructAssignment = true;
    // Fields, elements, struct-array element fields and whole structs written in the kept branch of an if
    // decided while compiling (then or else kept, with or without else, nested in a branch decided at run
    // time, a different branch kept in each turn of an unrolled loop), also after the part was moved
    // (Move, read into a name, Delete of a field or of the whole struct) or through a helper; read after
    // the if, or the struct passed whole to a helper; and an element of a uint64[N] array read in a
    // decided if inside an unrolled loop.
    bool partsInDecidedIfs = true;
    // With partsInDecidedIfs: a field, element or element field removed by Delete before an if decided at
    // run time (a decided if in one of its branches) and given a value again on every path by writes of
    // the leaf itself, or a struct-array element given brace values there.
    bool deletedPartsWrittenInBranches = true;
    // A struct-array element passed whole to a helper and given a brace value again on every path of an
    // if decided at run time, or in one branch only with the call in that branch; its fields read after.
    bool elementsPassedWholeThenBraces = true;
    // A helper whose if tests one of its parameters (with or without else), called with a name holding a
    // constant or a loop variable, which decide the if at the call, and with a run-time value when it has
    // an else.
    bool helperConstantDecides = true;
    // A helper's struct parameter given a brace value (from its other parameters, constants, its own
    // fields in another order), a whole struct, or braces after a Delete of a field, of both or of the
    // whole; in an if on data (both branches, or one while the other drops the values), in an if decided
    // by the constant its call passes, across an unrolled loop; its fields read and written after. The
    // helper is called with a struct parameter of f, an element of a struct array or a local, once or
    // twice; the caller's struct, moved into the call, is given braces again and read.
    bool helperStructParameterWrites = true;
    // A helper that declares `-> int` and keeps a parameter or a local holding one (its if decided by a
    // constant argument, or on data), its result taken by a declaration typed `int`; typed `hex`, the
    // program is one the compiler must refuse.
    bool typedHelperResults = true;
    // A struct (or a nested struct, an int array, a struct array) with a field or element holding a
    // constant, taken whole by another name (`c: auto = s`, `c = s`, `d: auto = o.p`) or passed to a
    // helper: an if on that field there is decided while compiling, with or without else.
    bool constantFieldsMoveWithStructs = true;
    // A name bound from an element or field holding a constant (an entry of a list, a part written with
    // one, one given the same constant on both paths of an if on data), from a comparison or arithmetic
    // over such parts and names, or given one after a first literal of its own; an if on it, true or
    // false, with or without else; the name read several times. In a helper, a name bound from a
    // parameter (or a comparison or arithmetic over one) that each call binds to a constant.
    bool constantsBoundFromParts = true;
    // Not well-formed on purpose: a call with two results (Split, a helper returning two values) where one
    // value is taken: bound to one name, field or element, or as an operand, a condition, an argument, a
    // key list entry, an array literal's entry or Return's value; the compiler must refuse it.
    bool twoResultsAsOneValue = true;
};

struct Generated {
    Program program;
    Inputs base;                // the spend the holes were filled from
    std::vector<Inputs> others;  // a changed input, and fresh ones
};

Generated generate(uint64_t seed, const Families& families);

}  // namespace randomcontract
