// The transaction fields that OP_PUSH_META reads: loaded from a "KEY:VALUE" text file with settxfile,
// shown with showtx.

#include <cstdint>
#include <utility>

#include "bytecode/script/bytecode_helper_fun.h"
#include "debugger/cli/cli_debugger.h"
#include "debugger/cli/cli_debugger_text.h"
#include "debugger/cli/transaction_file.h"
#include "support/qel_strings.h"

namespace qel_debug {

using qel::strings::trimBlanks;

// The stored number only changes on success, so a failed parse leaves the caller's field as it
// was; for example, "0x1F" (after trimming) is read in base 16 as 31, and "4294967296" is refused.
bool CLIDebugger::parseUint32(const std::string& text, uint32_t& out) {
    const std::string trimmed = trimBlanks(text);
    const auto value = qel::strings::readUnsigned(trimmed, kav::hasHexPrefix(trimmed) ? 16 : 10);
    if (!value || *value > UINT32_MAX) return false;
    out = static_cast<uint32_t>(*value);
    return true;
}

// Written as text, so the stream's base and fill stay as the other views set them.
void CLIDebugger::printUint32AsHexBytes(uint32_t value) {
    // Each pass shifts the next byte down and keeps its low eight bits, so 0x01020304 is printed
    // as "04030201".
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
        output << kav::byteToHex(byte);
    }
}

// Bytes are written back to back with no separator; an empty vector writes nothing, leaving just
// the label on its line.
void CLIDebugger::printHexBytes(const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) output << kav::byteToHex(byte);
}

// Fields the file never names keep TransactionData's own defaults, and a key named twice takes its
// last value.
void CLIDebugger::cmdSetTxFile(const std::vector<std::string>& args) {
    if (args.empty()) {
        line(say("用法: settxfile <文件名>", "Usage: settxfile <filename>"));
        line(say("示例: settxfile transaction.txt", "Example: settxfile transaction.txt"));
        line(say("文件格式为键值对，每行 KEY:VALUE，# 为行内注释。",
                 "File format: key-value pairs, each line KEY:VALUE, # for inline comments."));
        line(
            say("支持的键: version, locktime, inputCount, outputCount, inputsHash, unlockingInput, outputsHash",
                "Supported keys: version, locktime, inputCount, outputCount, inputsHash, unlockingInput, outputsHash"));
        return;
    }
    const std::string& path = args[0];
    std::vector<std::string> fileLines;
    // A folder, a pipe or a device is not a transaction file: refused like a missing one, never
    // read as empty or waited on.
    if (!readRegularFileLines(path, fileLines)) {
        line(say("错误: 无法打开文件 '", "Error: failed to open file '") + path + "'");
        return;
    }

    TransactionData record;
    // The reported line number counts every file line from 1, including blank and comment-only
    // lines the loop skips.
    for (size_t index = 0; index < fileLines.size(); ++index) {
        const std::string number = std::to_string(index + 1);
        std::string text = fileLines[index];
        // Everything from the first '#' is dropped, so a value can never contain that character.
        const size_t comment = text.find('#');
        if (comment != std::string::npos) text.erase(comment);
        text = trimBlanks(text);
        if (text.empty()) continue;

        const size_t colon = text.find(':');
        // A colon at position 0 would leave an empty key; the value is everything after the first
        // colon, further colons included.
        if (colon == std::string::npos || colon == 0) {
            line(say("警告: 第 ", "Warning: line ") + number +
                 say(" 行格式无效，已忽略", " has invalid format, ignored"));
            continue;
        }
        // Keys are compared lower-cased, so "InputCount" and "inputcount" both set inputCount,
        // while fieldName keeps the spelling shown in messages.
        const std::string key = qel::strings::toLower(trimBlanks(text.substr(0, colon)));
        const std::string value = trimBlanks(text.substr(colon + 1));

        uint32_t* numberField = nullptr;
        const char* fieldName = nullptr;
        if (key == "version") {
            numberField = &record.version;
            fieldName = "version";
        } else if (key == "locktime") {
            numberField = &record.locktime;
            fieldName = "locktime";
        } else if (key == "inputcount") {
            numberField = &record.inputCount;
            fieldName = "inputCount";
        } else if (key == "outputcount") {
            numberField = &record.outputCount;
            fieldName = "outputCount";
        }
        // The four numeric keys share one parse path through numberField, and the loop moves on to
        // the next line once the value is stored.
        if (numberField) {
            // One bad number abandons the whole file: the simulator keeps the record it had.
            if (!parseUint32(value, *numberField)) {
                if (language == 1) {
                    line("Error: line " + number + " has invalid " + fieldName + " value");
                } else {
                    line("错误: 第 " + number + " 行 " + fieldName + " 值无效");
                }
                return;
            }
            continue;
        }

        if (key == "inputshash" || key == "outputshash") {
            const bool inputs = key == "inputshash";
            std::vector<uint8_t>& field = inputs ? record.inputsHash : record.outputsHash;
            // An empty or absent hex text yields no bytes and no warning; any other length than 32
            // is kept as given, with only a warning.
            field = StackElement::fromHexLiteral(value).bytes;
            if (!field.empty() && field.size() != 32) {
                const std::string name = inputs ? "inputsHash" : "outputsHash";
                if (language == 1) {
                    line("Warning: line " + number + " " + name + " is usually 32 bytes");
                } else {
                    line("警告: 第 " + number + " 行 " + name + " 通常为 32 字节");
                }
            }
        } else if (key == "unlockinginput") {
            record.unlockingInput = StackElement::fromHexLiteral(value).bytes;
        } else if (language == 1) {
            line("Warning: line " + number + " unknown key '" + key + "', ignored");
        } else {
            line("警告: 第 " + number + " 行未知键 '" + key + "'，已忽略");
        }
    }

    // The record reaches the simulator only after every line has been read, so a file that fails
    // partway never installs a partial record.
    simulator->setTransactionData(record);
    line(say("交易数据已加载", "Transaction data loaded."));
    line(say("使用 'showtx' 查看交易详情", "Use 'showtx' to view transaction details."));
}

// Arguments are ignored; any words after showtx make no difference.
void CLIDebugger::cmdShowTx(const std::vector<std::string>&) {
    if (!simulator->transactionData) {
        line(say("未加载交易数据", "No transaction data loaded."));
        line(say("使用 'settxfile <文件名>' 加载交易数据", "Use 'settxfile <filename>' to load transaction data."));
        return;
    }
    const TransactionData& tx = *simulator->transactionData;
    line("");
    // The four numeric fields are shown as their little-endian byte sequence rather than as
    // decimal, so a version of 1 appears as "01000000".
    const std::pair<const char*, uint32_t> numbers[] = {
        {"version: ", tx.version},
        {"locktime: ", tx.locktime},
        {"inputCount: ", tx.inputCount},
        {"outputCount: ", tx.outputCount},
    };
    for (const auto& field : numbers) {
        output << field.first;
        printUint32AsHexBytes(field.second);
        line("");
    }
    // The byte fields are printed in the order inputsHash, unlockingInput, outputsHash, which
    // differs from the order of keys in the settxfile usage text.
    const std::pair<const char*, const std::vector<uint8_t>*> strings[] = {
        {"inputsHash: ", &tx.inputsHash},
        {"unlockingInput: ", &tx.unlockingInput},
        {"outputsHash: ", &tx.outputsHash},
    };
    for (const auto& field : strings) {
        output << field.first;
        printHexBytes(*field.second);
        line("");
    }
}

}  // namespace qel_debug
