#include "debugger/cli/debugger_startup.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>

#include "bytecode/script/bytecode_helper_fun.h"
#include "debugger/cli/cli_debugger.h"
#include "debugger/core/breakpoint_manager.h"
#include "debugger/core/bvm_simulator.h"
#include "debugger/core/debugger_core.h"
#include "debugger/inspect/variable_inspector.h"
#include "support/qel_strings.h"

namespace qel_debug {

namespace {

using Json = nlohmann::json;

const char* const kRule = "=====================================";

const char* text(bool english, const char* chinese, const char* englishText) {
    return english ? englishText : chinese;
}

// One answer line; end of input reads as an empty answer. Only blanks and tabs are trimmed, so a
// carriage return stays part of the answer.
std::string readAnswer(std::istream& in) {
    std::string line;
    if (!std::getline(in, line)) return "";
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

// The language prompt; true for English.
bool chooseLanguage() {
    std::cout << "选择 CLI 语言 / Select CLI language [zh/en] (默认 default: zh): " << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) line.clear();
    const std::string answer = qel::strings::trimBlanks(line);
    const std::optional<int32_t> chosen = CLIDebugger::languageOfCode(answer);
    if (!answer.empty() && !chosen) {
        std::cout << "不支持的语言代码 / Unsupported language code, 使用中文 / use zh." << std::endl;
    }
    return chosen == 1;
}

bool isAddressType(const std::string& type) { return type == "address" || type == "Address"; }

StackElement reportSet(const StackElement& element, std::ostream& out, const char* suffix = "") {
    out << "  已设置: " << element.toHexString(true) << suffix << std::endl;
    return element;
}

StackElement reportDefault(const std::string& type, std::ostream& out) {
    StackElement element = getDefaultValueForType(type);
    out << "  使用默认值: " << element.toHexString(true) << std::endl;
    return element;
}

StackElement fromAddress(const std::string& address, const std::string& type, std::ostream& out,
                         std::ostream& err) {
    const std::string hash = kav::decodeP2PKHAddress(address);
    if (hash.size() != 40) {
        err << "警告: 地址格式无效，使用默认值" << std::endl;
        return reportDefault(type, out);
    }
    return reportSet(StackElement::fromHexLiteral("0x" + kav::byteToHex(20) + hash), out, " (address -> pubkeyhash)");
}

// Only white space may follow the digits: "1.5" or "12abc" is no number the user meant, and taking
// its first digits would start the run from a value nobody entered.
bool onlyBlanksFrom(const std::string& text, size_t at) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), qel::strings::isBlank);
}

StackElement fromDecimal(const std::string& value, const std::string& type, std::ostream& out, std::ostream& err) {
    size_t used = 0;
    const auto number = qel::strings::readSigned(value, 10, &used);
    if (!number || !onlyBlanksFrom(value, used)) {  // no digits, beyond 64 bits, or more than a number
        err << "警告: 无法解析输入，使用默认值" << std::endl;
        return reportDefault(type, out);
    }
    return reportSet(StackElement(*number), out);
}

StackElement parseElement(const std::string& value, const std::string& type, std::ostream& out, std::ostream& err) {
    const bool address = isAddressType(type);
    if (value.empty()) return reportDefault(type, out);
    if (value.size() == 1) return address ? fromAddress(value, type, out, err) : fromDecimal(value, type, out, err);
    if (value.front() == '"' && value.back() == '"') {
        const std::string inner = value.substr(1, value.size() - 2);
        if (address) return fromAddress(inner, type, out, err);
        return reportSet(StackElement::fromBytesString(inner), out);
    }
    if (kav::hasHexPrefix(value)) {
        // The hex reader takes any other character as a zero digit; here it is a typing error.
        const bool digitsOnly = std::all_of(value.begin() + 2, value.end(), [](char c) {
            return kav::hexDigitValue(c) >= 0 || qel::strings::isBlank(c);
        });
        if (!digitsOnly) {
            err << "警告: 无效的十六进制格式，使用默认值" << std::endl;
            return reportDefault(type, out);
        }
        return reportSet(StackElement::fromHexLiteral(value), out);
    }
    if (address) return fromAddress(value, type, out, err);
    return fromDecimal(value, type, out, err);
}

bool isStructList(const Json* structs) { return structs != nullptr && structs->is_array(); }

// "T[N]" with N a non-zero count written in decimal digits alone (no blank or sign); "T[0]" and
// malformed brackets are not arrays here.
std::optional<std::pair<std::string, uint32_t>> splitFixedArray(const std::string& type) {
    auto array = qel::type_name::parseFixedArrayType(type);
    if (!array || array->second == 0) return std::nullopt;
    const auto count = type.begin() + static_cast<std::ptrdiff_t>(array->first.size() + 1);
    if (!std::all_of(count, type.end() - 1, [](unsigned char c) { return std::isdigit(c) != 0; })) return std::nullopt;
    return array;
}

// An array whose elements are unlocked one by one; an array of uint64 is one value of eight bytes
// per element, as the unlocking template has it.
std::optional<std::pair<std::string, uint32_t>> elementArray(const Json* structs, const std::string& type) {
    auto array = splitFixedArray(type);
    if (array && array->first == "uint64" && findStructByName(structs, array->first) == nullptr) return std::nullopt;
    return array;
}

// `open` holds the structs being expanded from the parameter's type down to here; meeting one of
// them again would never end, so it stands as one value of that struct's type.
void expandStruct(const Json* structs, const std::string& structName, const std::string& prefix, StructLeaves& leaves,
                  std::vector<std::string>& open);

void expandValue(const Json* structs, const std::string& path, const std::string& type, StructLeaves& leaves,
                 std::vector<std::string>& open) {
    if (findStructByName(structs, type) == nullptr || std::find(open.begin(), open.end(), type) != open.end()) {
        leaves.emplace_back(path, type);
        return;
    }
    expandStruct(structs, type, path, leaves, open);
}

void expandStruct(const Json* structs, const std::string& structName, const std::string& prefix, StructLeaves& leaves,
                  std::vector<std::string>& open) {
    const Json* entry = findStructByName(structs, structName);
    if (entry == nullptr || !entry->is_object()) return;
    const auto fields = entry->find("fields");
    if (fields == entry->end() || !fields->is_array()) return;

    open.push_back(structName);
    for (const Json& field : *fields) {
        if (!field.is_object() || !field.contains("name") || !field.contains("type")) continue;
        const std::string name = field["name"].is_string() ? field["name"].get<std::string>() : field["name"].dump();
        const std::string type = field["type"].is_string() ? field["type"].get<std::string>() : field["type"].dump();
        const std::string path = prefix.empty() ? name : prefix + "." + name;
        if (const auto array = elementArray(structs, type)) {
            for (uint32_t i = 0; i < array->second; ++i) {
                expandValue(structs, path + "[" + std::to_string(i) + "]", array->first, leaves, open);
            }
        } else {
            expandValue(structs, path, type, leaves, open);
        }
    }
    open.pop_back();
}

std::string stringOr(const Json& object, const char* key, const std::string& fallback) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return fallback;
    return found->get<std::string>();
}

size_t paramCount(const Json& entry) {
    const auto params = entry.find("params");
    return params == entry.end() ? 0 : params->size();
}

bool hasParams(const Json& entry) {
    const auto params = entry.find("params");
    return params != entry.end() && params->is_array() && !params->empty();
}

// The functions of the record in name order, with their parameters.
Json buildFunctionList(const DebugInfo& debugInfo) {
    Json list = Json::array();
    for (const auto& [name, function] : debugInfo.functions) {
        Json params = Json::array();
        for (const VariableDebugInfo& parameter : function.parameters) {
            params.push_back(Json{{"name", parameter.name}, {"type", parameter.type}});
        }
        list.push_back(Json{{"name", function.name}, {"type", function.isPublic ? "public" : "private"},
                            {"params", std::move(params)}});
    }
    return list;
}

class ParameterDialogue {
public:
    ParameterDialogue(const Json* structs, bool english, std::istream& in, std::ostream& out, std::ostream& err)
        : structs(structs), english(english), in(in), out(out), err(err) {}

    // Asks for every parameter of the function entry, appending one element per value. The values
    // numbered in `skipped` (ascending, counted as the values are asked) are left out: a parameter all
    // of whose values are is not asked at all.
    void askParameters(const Json& entry, const std::vector<uint32_t>& skipped = {}) {
        const Json& params = entry["params"];
        std::vector<StructLeaves> leaves;
        std::vector<std::vector<bool>> asked;
        size_t number = 0;
        size_t n = 0;
        for (size_t k = 0; k < params.size(); ++k) {
            leaves.push_back(leavesOf(params[k], k));
            std::vector<bool> flags;
            for (size_t j = 0; j < std::max<size_t>(leaves.back().size(), 1); ++j) {
                flags.push_back(!std::binary_search(skipped.begin(), skipped.end(), static_cast<uint32_t>(number++)));
            }
            if (std::find(flags.begin(), flags.end(), true) != flags.end() ||
                (leaves.back().empty() && isComposite(params[k]))) {
                ++n;
            }
            asked.push_back(std::move(flags));
        }
        size_t shown = 0;
        for (size_t k = 0; k < params.size(); ++k) {
            const bool any = std::find(asked[k].begin(), asked[k].end(), true) != asked[k].end();
            if (!any && !(leaves[k].empty() && isComposite(params[k]))) continue;
            askParameter(params[k], k, shown++, n, only(leaves[k], asked[k]));
        }
    }

    std::vector<StackElement> values;

private:
    void printFormats() {
        out << text(english, "支持的输入格式:", "Supported input formats:") << std::endl;
        out << text(english, "  - 整数: 42, -100, 0x1a (十六进制)", "  - Integer: 42, -100, 0x1a (hex)") << std::endl;
        out << text(english, "  - 十六进制字节: 0x1234abcd", "  - Hex bytes: 0x1234abcd") << std::endl;
        out << text(english, "  - 字符串: \"hello\" (用引号包围)", "  - String: \"hello\" (quoted)") << std::endl;
        out << text(english, "  - 默认值: (直接回车使用类型默认值)", "  - Default: (press Enter to use default)")
            << std::endl;
    }

    std::string typeOf(const Json& param) const {
        return param.is_object() ? stringOr(param, "type", "unknown") : "unknown";
    }

    bool isComposite(const Json& param) const {
        const std::string type = typeOf(param);
        return (isStructList(structs) && findStructByName(structs, type) != nullptr) ||
               elementArray(structs, type).has_value();
    }

    // The values a parameter is asked as: a struct's or an array's leaves; none for a plain value.
    StructLeaves leavesOf(const Json& param, size_t index) const {
        StructLeaves leaves;
        const std::string type = typeOf(param);
        if (isStructList(structs) && findStructByName(structs, type) != nullptr) {
            getStructFieldsExpandedFromJson(structs, type, "", leaves);
        } else if (const auto array = elementArray(structs, type)) {
            const std::string name = param.is_object() ? stringOr(param, "name", "参数" + std::to_string(index))
                                                       : "参数" + std::to_string(index);
            std::vector<std::string> open;
            for (uint32_t i = 0; i < array->second; ++i) {
                expandValue(structs, name + "[" + std::to_string(i) + "]", array->first, leaves, open);
            }
        }
        return leaves;
    }

    static StructLeaves only(const StructLeaves& leaves, const std::vector<bool>& asked) {
        StructLeaves kept;
        for (size_t j = 0; j < leaves.size(); ++j) {
            if (j >= asked.size() || asked[j]) kept.push_back(leaves[j]);
        }
        return kept;
    }

    // `position` is the parameter's place in the entry, `shown` its number among those asked; `leaves`
    // are the values of a struct or an array still to ask.
    void askParameter(const Json& param, size_t position, size_t shown, size_t n, const StructLeaves& leaves) {
        const std::string name = param.is_object() ? stringOr(param, "name", "参数" + std::to_string(position))
                                                   : "参数" + std::to_string(position);
        const std::string type = typeOf(param);
        const size_t k = shown + 1;
        const size_t f = leaves.size();

        if (isStructList(structs) && findStructByName(structs, type) != nullptr) {
            if (english) {
                out << "\nParam " << k << "/" << n << ": " << name << " (struct: " << type << ", " << f
                    << " field(s))" << std::endl;
            } else {
                out << "\n参数 " << k << "/" << n << ": " << name << " (结构体: " << type << ", " << f << " 个字段)"
                    << std::endl;
            }
            askLeaves(leaves);
            return;
        }

        // An array is unlocked element by element (every field of every element of a struct array),
        // each asked as a struct's field is, under the parameter's own name.
        if (elementArray(structs, type)) {
            if (english) {
                out << "\nParam " << k << "/" << n << ": " << name << " (array: " << type << ", " << f
                    << " field(s))" << std::endl;
            } else {
                out << "\n参数 " << k << "/" << n << ": " << name << " (数组: " << type << ", " << f << " 个字段)"
                    << std::endl;
            }
            askLeaves(leaves);
            return;
        }

        if (english) {
            out << "\nParam " << k << "/" << n << ": " << name << " (type: " << type << ")" << std::endl;
        } else {
            out << "\n参数 " << k << "/" << n << ": " << name << " (类型: " << type << ")" << std::endl;
        }
        printFormats();
        out << text(english, "请输入值: ", "Enter value: ") << std::flush;
        values.emplace_back(parseOneInput(readAnswer(in), type, out, err));
    }

    // The format lines, then one value per leaf.
    void askLeaves(const StructLeaves& leaves) {
        printFormats();
        const size_t f = leaves.size();
        for (size_t j = 0; j < f; ++j) {
            const auto& [path, leafType] = leaves[j];
            if (english) {
                out << "\n  Field " << j + 1 << "/" << f << ": " << path << " (type: " << leafType << ")" << std::endl;
            } else {
                out << "\n  字段 " << j + 1 << "/" << f << ": " << path << " (类型: " << leafType << ")" << std::endl;
            }
            out << text(english, "  请输入值: ", "  Enter value: ") << std::flush;
            values.emplace_back(parseOneInput(readAnswer(in), leafType, out, err));
        }
    }

    const Json* structs;
    bool english;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// Reads the function choice: 0 for the whole script, else the 1-based entry.
size_t chooseFunction(size_t count, bool english, std::istream& in, std::ostream& out, std::ostream& err) {
    if (english) {
        out << "\nPlease select function to debug (enter index 1-" << count << ", or press Enter to skip): ";
    } else {
        out << "\n请选择要调试的函数 (输入编号 1-" << count << ", 或直接回车跳过): ";
    }
    out << std::flush;
    for (;;) {
        const std::string answer = readAnswer(in);
        if (answer.empty()) return 0;
        const auto choice = qel::strings::readUnsigned(answer, 10);
        if (!choice) {  // no digits, or beyond 64 bits
            err << text(english, "错误: 无效的输入格式，请输入数字或直接回车",
                        "Error: invalid input, please enter a number or press Enter")
                << std::endl;
        } else if (*choice == 0 || *choice > count) {
            if (english) {
                err << "Error: invalid selection, please enter a number between 1 and " << count
                    << ", or press Enter to skip" << std::endl;
            } else {
                err << "错误: 无效的选择，请输入 1-" << count << " 之间的编号，或直接回车跳过" << std::endl;
            }
        } else {
            return static_cast<size_t>(*choice);
        }
        if (english) {
            out << "Please re-select function to debug (index 1-" << count << ", or press Enter): ";
        } else {
            out << "请重新选择要调试的函数 (输入编号 1-" << count << ", 或直接回车): ";
        }
        out << std::flush;
    }
}

void pushAll(const std::vector<StackElement>& values, StackState& mainStack) {
    for (const StackElement& value : values) mainStack.push(value);
}

// Where a run of one copy of a private function alone takes its values: those its call binds to
// constants (numbered as the values are asked, ascending), each other value's depth from the top at the
// copy's entry (none: the order asked, the last on top), and what the back-end passes folded into the
// copy's first instruction when they took away an instruction of the call before it.
struct Placing {
    std::vector<uint32_t> bound;
    std::vector<uint32_t> depths;
    std::string entryEffects;
};

// The effects of the copy's entry record: the first record at its start that is based on none and
// places a name of the copy's own function scope.
std::string entryEffectsOf(const DebugInfo& info, const FunctionCopy& copy) {
    if (!copy.scope) return "";
    const auto scope = std::find(info.scopes.begin(), info.scopes.end(), copy.scope);
    if (scope == info.scopes.end()) return "";
    const auto index = static_cast<uint32_t>(scope - info.scopes.begin());
    auto record = std::lower_bound(info.placeRecords.begin(), info.placeRecords.end(), copy.startPC,
                                   [](const PlaceRecord& r, uint32_t pc) { return r.pc < pc; });
    for (; record != info.placeRecords.end() && record->pc == copy.startPC; ++record) {
        if (record->base >= 0) continue;
        for (const auto& change : record->changes) {
            if (change.first.scope == index) return record->after;
        }
    }
    return "";
}

Placing placingOf(const DebugInfo& info, const std::optional<FunctionCopy>& code,
                  const FunctionDebugInfo* placedCopy) {
    Placing placing;
    if (!code) return placing;
    if (code->scope && code->scope->parametersPlaced) {
        placing.bound = code->scope->boundParameters;
        placing.depths = code->scope->parameterDepths;
    } else if (placedCopy != nullptr) {
        placing.bound = placedCopy->boundParameters;
        placing.depths = placedCopy->parameterDepths;
    }
    placing.entryEffects = entryEffectsOf(info, *code);
    return placing;
}

// Pushes the values where the placing puts them, an empty value in each place of the caller's that
// the copy never reads; returns how many of the values were pushed.
size_t pushPlaced(const std::vector<StackElement>& values, const Placing& placing, StackState& mainStack) {
    std::vector<uint32_t> depths = placing.depths;
    if (depths.size() != values.size()) {
        depths.clear();
        for (size_t i = values.size(); i-- > 0;) depths.push_back(static_cast<uint32_t>(i));
    }
    const size_t height = depths.empty() ? 0 : *std::max_element(depths.begin(), depths.end()) + size_t{1};
    std::vector<const StackElement*> bottomUp(height, nullptr);
    for (size_t i = 0; i < values.size(); ++i) {
        if (bottomUp[height - 1 - depths[i]] != nullptr) {  // two values in one place: as asked
            pushAll(values, mainStack);
            return values.size();
        }
        bottomUp[height - 1 - depths[i]] = &values[i];
    }
    // What the call's own instructions before the copy did to the top, folded into its first one.
    for (const char effect : placing.entryEffects) {
        if (effect == 's') {
            while (bottomUp.size() < 2) bottomUp.insert(bottomUp.begin(), nullptr);
            std::swap(bottomUp[bottomUp.size() - 1], bottomUp[bottomUp.size() - 2]);
        } else if (effect == 'd' && !bottomUp.empty()) {
            bottomUp.pop_back();
        }
    }
    const StackElement filler{std::vector<uint8_t>{}};
    size_t pushed = 0;
    for (const StackElement* value : bottomUp) {
        mainStack.push(value != nullptr ? *value : filler);
        if (value != nullptr) ++pushed;
    }
    return pushed;
}

}  // namespace

StackElement getDefaultValueForType(const std::string&) { return StackElement(std::vector<uint8_t>{0x00}); }

std::vector<uint8_t> parseOneInput(const std::string& value, const std::string& type, std::ostream& out,
                                   std::ostream& err) {
    return parseElement(value, type, out, err).bytes;
}

const nlohmann::json* findStructByName(const nlohmann::json* structs, const std::string& name) {
    if (!isStructList(structs)) return nullptr;
    for (const Json& entry : *structs) {
        if (!entry.is_object()) continue;
        const auto found = entry.find("name");
        if (found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == name) return &entry;
    }
    return nullptr;
}

void getStructFieldsExpandedFromJson(const nlohmann::json* structs, const std::string& structName,
                                     const std::string& prefix, StructLeaves& leaves) {
    std::vector<std::string> open;
    expandStruct(structs, structName, prefix, leaves, open);
}

bool promptForFunctionParameters(const std::shared_ptr<DebugInfo>& debugInfo, StackState& mainStack,
                                 const nlohmann::json* structs, uint32_t* startPC, uint32_t* endPC, bool english,
                                 std::istream& in, std::ostream& out, std::ostream& err) {
    if (!debugInfo || debugInfo->functions.empty()) {
        out << text(english, "警告: 未找到函数信息（debug_info 为空或无函数）",
                    "Warning: no function info found (debug_info empty)")
            << std::endl;
        return false;
    }
    if (startPC) *startPC = 0;
    if (endPC) *endPC = 0;

    const Json functions = buildFunctionList(*debugInfo);
    ParameterDialogue dialogue(isStructList(structs) ? structs : nullptr, english, in, out, err);

    out << "\n" << kRule << std::endl;
    out << text(english, "可调试的函数列表:", "Functions available for debugging:") << std::endl;
    out << kRule << std::endl;
    for (size_t i = 0; i < functions.size(); ++i) {
        const Json& entry = functions[i];
        out << "[" << i + 1 << "] " << stringOr(entry, "name", "未知函数") << " (" << stringOr(entry, "type", "unknown")
            << ", " << paramCount(entry) << text(english, " 个参数)", " param(s))") << std::endl;
    }

    // The code a chosen function runs: the copy its record keeps, the last one that emits code, with
    // that call's depths and bound values; where the record's copy holds no code, the last copy that
    // holds some, its values pushed as asked. A function none of whose copies emits anything has
    // nothing to run: asked again.
    size_t choice = 0;
    std::optional<FunctionCopy> code;
    const FunctionDebugInfo* placedCopy = nullptr;
    for (;;) {
        choice = chooseFunction(functions.size(), english, in, out, err);
        if (choice == 0) break;
        const std::string name = stringOr(functions[choice - 1], "name", "未知函数");
        const auto found = debugInfo->functions.find(name);
        if (found == debugInfo->functions.end()) break;
        const FunctionDebugInfo& function = found->second;
        code.reset();
        if (function.startPC < function.endPC) {
            code = FunctionCopy{&function, function.startPC, function.endPC, function.scope};
            placedCopy = &function;
        } else {
            for (const FunctionCopy& copy : debugInfo->getFunctionCopies()) {
                if (copy.function == &function) code = copy;
            }
        }
        if (code) break;
        err << text(english, "错误: 函数 ", "Error: function ") << name
            << text(english, " 没有自己的代码（它的每次调用都不内联任何指令）：请选择其他函数，或直接回车",
                    " emits no code of its own (every call of it inlines nothing): choose another function, or "
                    "press Enter")
            << std::endl;
    }

    if (choice != 0) {
        const Json& entry = functions[choice - 1];
        const std::string name = stringOr(entry, "name", "未知函数");
        const std::string type = stringOr(entry, "type", "unknown");
        if (code) {
            if (startPC) *startPC = code->startPC;
            if (endPC) *endPC = code->endPC;
        }
        if (!hasParams(entry)) {
            if (english) {
                out << "\nFunction " << name << " has no parameters, no initial values needed." << std::endl;
            } else {
                out << "\n函数 " << name << " 没有参数，无需输入初始值。" << std::endl;
            }
            return false;
        }
        out << "\n" << kRule << std::endl;
        if (english) {
            out << "Debug function: " << name << " (" << type << ")" << std::endl;
            out << "You need to provide initial values for the following params:" << std::endl;
        } else {
            out << "调试函数: " << name << " (" << type << ")" << std::endl;
            out << "需要为以下参数提供初始值:" << std::endl;
        }
        out << kRule << std::endl;
        const Placing placing = placingOf(*debugInfo, code, placedCopy);
        // A value the call binds to a constant is the constant, whatever would be entered: the code
        // never reads it, so it is neither asked nor pushed.
        dialogue.askParameters(entry, placing.bound);
        const size_t pushed = pushPlaced(dialogue.values, placing, mainStack);
        out << "\n" << kRule << std::endl;
        if (english) {
            out << pushed << " parameter(s) pushed to main stack" << std::endl;
        } else {
            out << "已将 " << pushed << " 个参数压入主栈" << std::endl;
        }
        out << kRule << std::endl;
        return true;
    }

    out << text(english, "\n未选择特定函数，将调试整个代码文件。",
                "\nNo specific function selected, will debug the entire file.")
        << std::endl;
    out << text(english, "需要为所有公有函数提供参数初始值。",
                "You need to provide initial parameters for all public functions.")
        << std::endl;

    std::vector<const Json*> publicEntries;
    for (const Json& entry : functions) {
        if (stringOr(entry, "type", "unknown") == "public") publicEntries.push_back(&entry);
    }
    if (publicEntries.empty()) {
        out << text(english, "没有找到公有函数，跳过参数输入。", "No public functions found, skipping parameter input.")
            << std::endl;
        return false;
    }

    out << "\n" << kRule << std::endl;
    if (english) {
        out << "Found " << publicEntries.size() << " public function(s)" << std::endl;
    } else {
        out << "找到 " << publicEntries.size() << " 个公有函数" << std::endl;
    }
    out << kRule << std::endl;

    // The values of each function, in the order its parameters were asked.
    std::vector<std::pair<uint32_t, std::vector<StackElement>>> byFunction;  // its start pc, its values
    for (const Json* entry : publicEntries) {
        const std::string name = stringOr(*entry, "name", "未知函数");
        const size_t firstValue = dialogue.values.size();
        if (english) {
            out << "\n----- Function: " << name << " -----" << std::endl;
        } else {
            out << "\n----- 函数: " << name << " -----" << std::endl;
        }
        if (hasParams(*entry)) {
            if (english) {
                out << "You need to provide initial values for " << paramCount(*entry) << " parameter(s):"
                    << std::endl;
            } else {
                out << "需要为 " << paramCount(*entry) << " 个参数提供初始值:" << std::endl;
            }
            dialogue.askParameters(*entry);
        } else {
            out << text(english, "该函数没有参数，跳过。", "This function has no parameters, skipping.") << std::endl;
        }
        const auto found = debugInfo->functions.find(name);
        byFunction.emplace_back(found == debugInfo->functions.end() ? UINT32_MAX : found->second.startPC,
                                std::vector<StackElement>(dialogue.values.begin() + static_cast<std::ptrdiff_t>(firstValue),
                                                          dialogue.values.end()));
    }

    if (dialogue.values.empty()) {
        out << text(english, "\n所有公有函数都没有参数，跳过参数输入。",
                    "\nAll public functions have no parameters, skipping parameter input.")
            << std::endl;
        return false;
    }

    // Run whole, the lock executes its first function first, on the values on top: the function
    // whose code comes first gets the top, each later one the values below the one before.
    std::stable_sort(byFunction.begin(), byFunction.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& function : byFunction) pushAll(function.second, mainStack);
    out << "\n" << kRule << std::endl;
    if (english) {
        out << dialogue.values.size() << " parameter(s) pushed to main stack" << std::endl;
        out << "Will debug the entire bytecode by m_pc order" << std::endl;
    } else {
        out << "已将 " << dialogue.values.size() << " 个参数压入主栈" << std::endl;
        out << "将按 m_pc 顺序调试整个代码文件" << std::endl;
    }
    out << kRule << std::endl;
    return true;
}

void applyExecutionRange(BVMSimulator& simulator, uint32_t startPC, uint32_t endPC, std::ostream& err) {
    const auto count = static_cast<uint32_t>(std::min<size_t>(simulator.instructions.size(), UINT32_MAX));
    if (endPC == 0 || endPC > count) endPC = count;
    if (startPC >= endPC) return;
    try {
        simulator.setExecutionRange(startPC, endPC);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        err << "警告: 设置单函数调试范围失败: " << e.what() << "\n将退化为调试整个字节码。" << std::endl;
    }
}

int startDebugger(const std::string& sourcePath, const std::string& sourceCode, bool allowSubscopeAltstack) {
    const bool english = chooseLanguage();

    DebuggerCore::CompileResult compiled = DebuggerCore::compileSource(sourcePath, sourceCode, allowSubscopeAltstack);
    if (!compiled.success) {
        std::cerr << "编译失败: " << compiled.error << std::endl;
        return 1;
    }

    auto simulator = std::make_shared<BVMSimulator>(compiled.instructions, compiled.debugInfo);
    auto breakpoints = std::make_shared<BreakpointManager>(compiled.debugInfo);
    simulator->breakpointManager = breakpoints;

    if (compiled.debugInfo) {
        const Json* structs = nullptr;
        if (compiled.artifact.is_object()) {
            const auto found = compiled.artifact.find("structs");
            if (found != compiled.artifact.end() && found->is_array()) structs = &*found;
        }
        StackState mainStack;
        StackState altStack;
        uint32_t startPC = 0;
        uint32_t endPC = 0;
        const bool pushed =
            promptForFunctionParameters(compiled.debugInfo, mainStack, structs, &startPC, &endPC, english);

        applyExecutionRange(*simulator, startPC, endPC);
        if (pushed) simulator->setInitialStacks(mainStack, altStack);
        // A function chosen on its own: the views read its names from the stack it starts with.
        if (simulator->hasExecutionRange && simulator->variableInspector) {
            simulator->variableInspector->setRunEntry(simulator->executionRangeStart, simulator->executionRangeEnd,
                                                      static_cast<uint32_t>(mainStack.elements.size()));
        }
    }

    CLIDebugger console(simulator, breakpoints, compiled.debugInfo);
    if (english) console.language = 1;
    std::error_code ignored;
    if (!sourcePath.empty() && std::filesystem::exists(sourcePath, ignored)) console.loadSourceFile(sourcePath);

    try {
        console.run();
    } catch (const std::bad_alloc&) {
        // Said once, by the entry point, which ends every session that runs out of memory.
        throw;
    } catch (const std::exception& e) {
        std::cerr << "调试器错误: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace qel_debug
