// vm_asm.cpp -- the test bytecode assembler: the builder, the text parser on
// top of it, and the file writer.
#include "support/vm_asm.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/harness.h"
#include "vm/vm_opcodes.h"

// ===========================================================================
// builder
// ===========================================================================

static void VMA_Put32(std::vector<uint8_t> &out, int32_t v) {
    // Little-endian, whatever the host's byte order: 0x12345678 is stored as 78 56 34 12. The
    // unsigned copy keeps the shifts well defined for negative values.
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(u >> (8 * i)));
}

static void VMA_Set32(std::vector<uint8_t> &out, size_t offset, int32_t v) {
    // Overwrites four bytes that must already be there; the vector is not grown. Build uses it to
    // fill in the zeros left by OpRef and WordRef.
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++) out[offset + i] = (uint8_t)(u >> (8 * i));
}

static std::vector<uint8_t> *VMA_Bytes(vmAsm_t *a, vmaSection_t s) {
    switch (s) {
        case VMA_CODE:
            return &a->code;
        case VMA_DATA:
            return &a->data;
        case VMA_LIT:
            return &a->lit;
        default:
            // BSS has a size but no bytes, so callers must deal with VMA_BSS before they use the
            // result.
            return nullptr;
    }
}

void vmAsm_t::Label(const std::string &name) {
    // A code label's value is an instruction index, not a byte offset. Duplicates are rejected in
    // VMA_Statement, not here.
    labels[name] = {VMA_CODE, instructions};
    labelOrder.push_back(name);
}

void vmAsm_t::Op(int op) {
    code.push_back((uint8_t)op);
    int size = VM_OperandSize(op);
    // An opcode that takes an operand gets zeros for it, so the instruction keeps its full length.
    for (int i = 0; i < size; i++) code.push_back(0);
    instructions++;
}

void vmAsm_t::Op(int op, int32_t operand) {
    code.push_back((uint8_t)op);
    // The opcode's operand size decides what is written: four bytes, the low byte alone, or
    // nothing, in which case the operand is ignored.
    if (VM_OperandSize(op) == 4)
        VMA_Put32(code, operand);
    else if (VM_OperandSize(op) == 1)
        code.push_back((uint8_t)operand);
    instructions++;
}

void vmAsm_t::OpRef(int op, const std::string &symbol, int32_t addend) {
    code.push_back((uint8_t)op);
    // Recorded after the opcode byte and before the placeholder, so the offset points at the
    // operand itself. Four bytes are always reserved, so op must be one with a four-byte operand.
    refs.push_back({VMA_CODE, code.size(), symbol, addend, line});
    VMA_Put32(code, 0);
    instructions++;
}

// The instruction count is left alone, so raw bytes neither move later code labels nor appear in
// the header's count.
void vmAsm_t::Raw(const std::vector<uint8_t> &bytes) { code.insert(code.end(), bytes.begin(), bytes.end()); }

void vmAsm_t::DataLabel(vmaSection_t s, const std::string &name) {
    // The offset counts from the start of its own section; VMA_Resolve adds the section's base
    // once all sizes are known.
    int offset = s == VMA_BSS ? bss : (int)VMA_Bytes(this, s)->size();
    labels[name] = {s, offset};
    labelOrder.push_back(name);
}

void vmAsm_t::Word(vmaSection_t s, int32_t value) {
    if (s == VMA_BSS)
        bss += 4;
    else
        VMA_Put32(*VMA_Bytes(this, s), value);
}

void vmAsm_t::WordRef(vmaSection_t s, const std::string &symbol, int32_t addend) {
    // Not for VMA_BSS, which has no bytes to patch; VMA_Directive tests for that before it calls
    // this.
    std::vector<uint8_t> *bytes = VMA_Bytes(this, s);
    refs.push_back({s, bytes->size(), symbol, addend, line});
    VMA_Put32(*bytes, 0);
}

void vmAsm_t::Bytes(vmaSection_t s, const void *p, size_t length) {
    if (s == VMA_BSS) {
        bss += (int)length;
        return;
    }
    const uint8_t *b = (const uint8_t *)p;
    VMA_Bytes(this, s)->insert(VMA_Bytes(this, s)->end(), b, b + length);
}

// The extra byte is the terminating zero: "ab" takes three bytes.
void vmAsm_t::String(vmaSection_t s, const std::string &text) { Bytes(s, text.c_str(), text.size() + 1); }

void vmAsm_t::Space(vmaSection_t s, int length) {
    if (s == VMA_BSS)
        bss += length;
    else
        VMA_Bytes(this, s)->resize(VMA_Bytes(this, s)->size() + length);
}

void vmAsm_t::Align(vmaSection_t s, int alignment) {
    int size = s == VMA_BSS ? bss : (int)VMA_Bytes(this, s)->size();
    // With alignment 4, size 5 gives 4 - 1 = 3 bytes of padding. Size 8 gives 4 - 0 = 4, which the
    // outer remainder turns into 0. An alignment of 0 would divide by zero, so the parser rejects
    // it.
    int pad = (alignment - size % alignment) % alignment;
    Space(s, pad);
}

void vmAsm_t::Equ(const std::string &name, int32_t value) { constants[name] = value; }

// The name is looked up only in Build, so it may belong to a label defined later. The line is kept
// for the error message.
void vmAsm_t::JumpTarget(const std::string &symbol) { jumpTargets.push_back({symbol, line}); }

// Value of a symbol once the section sizes are known.
static bool VMA_Resolve(vmAsm_t *a, const std::string &symbol, int32_t *value) {
    // Constants are searched first, so a constant hides a label of the same name.
    auto c = a->constants.find(symbol);
    if (c != a->constants.end()) {
        *value = c->second;
        return true;
    }
    auto l = a->labels.find(symbol);
    if (l == a->labels.end()) return false;
    // Data, literals and BSS share one address range starting at 0. With 8 bytes of data and 5 of
    // literals, lit starts at 8 and bss at 13. Adding to a section moves the later ones, so this
    // is for use when all the input is in.
    int dataBase = 0, litBase = (int)a->data.size(), bssBase = litBase + (int)a->lit.size();
    switch (l->second.section) {
        case VMA_CODE:
            *value = l->second.value;
            break;
        case VMA_DATA:
            *value = dataBase + l->second.value;
            break;
        case VMA_LIT:
            *value = litBase + l->second.value;
            break;
        case VMA_BSS:
            *value = bssBase + l->second.value;
            break;
    }
    return true;
}

bool vmAsm_t::Build(int version, vmAsmOutput_t *out) {
    *out = vmAsmOutput_t{};
    // References are patched first, since the sections are copied into the file further down. Each
    // patch overwrites the slot instead of adding to it, so building again gives the same values.
    // On an undefined symbol the output stays empty.
    for (const ref_t &r : refs) {
        int32_t value;
        if (!VMA_Resolve(this, r.symbol, &value)) {
            error = "line " + std::to_string(r.line) + ": undefined symbol " + r.symbol;
            return false;
        }
        VMA_Set32(*VMA_Bytes(this, r.section), r.offset, value + r.addend);
    }
    std::vector<uint8_t> targets;
    // Resolved for both versions, so an undefined jump target fails the build even where the table
    // is not written.
    for (const auto &t : jumpTargets) {
        int32_t value;
        if (!VMA_Resolve(this, t.first, &value)) {
            error = "line " + std::to_string(t.second) + ": undefined symbol " + t.first;
            return false;
        }
        VMA_Put32(targets, value);
    }

    // The code offset is taken from this constant, so it must match the number of bytes the header
    // words below take up: eight words, or nine in version 2.
    int headerSize = version == 2 ? VM_HEADER_SIZE_VER2 : VM_HEADER_SIZE_VER1;
    int codeOffset = headerSize;
    int dataOffset = codeOffset + (int)code.size();
    std::vector<uint8_t> &f = out->file;
    VMA_Put32(f, version == 2 ? VM_MAGIC_VER2 : VM_MAGIC);
    VMA_Put32(f, instructions);
    VMA_Put32(f, codeOffset);
    VMA_Put32(f, (int)code.size());
    VMA_Put32(f, dataOffset);
    VMA_Put32(f, (int)data.size());
    VMA_Put32(f, (int)lit.size());
    // BSS is present in the file only as this length; no bytes follow for it.
    VMA_Put32(f, bss);
    if (version == 2) VMA_Put32(f, (int)targets.size());
    f.insert(f.end(), code.begin(), code.end());
    f.insert(f.end(), data.begin(), data.end());
    f.insert(f.end(), lit.begin(), lit.end());
    if (version == 2) f.insert(f.end(), targets.begin(), targets.end());

    out->instructionCount = instructions;
    out->codeLength = (int)code.size();
    out->dataLength = (int)data.size();
    out->litLength = (int)lit.size();
    out->bssLength = bss;
    char line[512];
    for (const std::string &name : labelOrder) {
        int32_t value;
        // Cannot fail: a name enters labelOrder together with its entry in labels.
        VMA_Resolve(this, name, &value);
        out->symbols[name] = value;
        // One map line holds 0 for code or 1 for any data section, the value in hex and the name:
        // a code label "main" at instruction 10 gives "0 0000000a main".
        snprintf(line, sizeof(line), "%d %8.8x %s\n", labels[name].section == VMA_CODE ? 0 : 1, (unsigned)value, name.c_str());
        out->map += line;
    }
    // Constants can be looked up in symbols but do not appear in the map text.
    for (const auto &c : constants) out->symbols[c.first] = c.second;
    return true;
}

// ===========================================================================
// text form
// ===========================================================================

int VMA_OpcodeByName(const char *name) {
    const char *n = name;
    // The prefix is optional and case does not matter. The table's names carry it too, hence the +
    // 3 in the loop.
    if (!strncasecmp(n, "OP_", 3)) n += 3;
    for (int op = 0; op < OP_NUM_OPS; op++) {
        if (!strcasecmp(vm_opInfo[op].name + 3, n)) return op;
    }
    // The numeric form reaches any byte value, even one without a name in the table: "op200" gives
    // 200. "op12x" fails because text is left over after the digits.
    if (!strncasecmp(n, "op", 2) && n[2]) {
        char *end;
        long v = strtol(n + 2, &end, 10);
        if (!*end && v >= 0 && v <= 255) return (int)v;
    }
    return -1;
}

static std::string VMA_Trim(const std::string &s) {
    // The carriage return is in the set so that text with CRLF line ends parses the same way.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A number: integer or float bit pattern. False when the text is no number.
static bool VMA_Number(const std::string &t, int32_t *value) {
    if (t.empty()) return false;
    const char *s = t.c_str();
    char *end;
    // These words contain no dot, and "inf" ends in f, so they are handled before the general
    // tests. The result is the float's bit pattern, not a converted integer.
    if (!strcasecmp(s, "nan") || !strcasecmp(s, "-nan") || !strcasecmp(s, "inf") || !strcasecmp(s, "-inf")) {
        float f = s[0] == '-' ? -(float)strtod(s + 1, nullptr) : (float)strtod(s, nullptr);
        if (!strcasecmp(s, "nan")) f = NAN;
        memcpy(value, &f, 4);
        return true;
    }
    // Hex is ruled out first, because 0x1f ends in f and would otherwise be read as a float.
    bool isHex = t.size() > 2 && (t.find("0x") == 0 || t.find("-0x") == 0 || t.find("0X") == 0);
    bool isFloat = !isHex && (t.find('.') != std::string::npos || t.back() == 'f' || t.back() == 'F');
    if (isFloat) {
        float f = strtof(s, &end);
        // A single trailing f is allowed: "1.5f" gives the bits 0x3fc00000, while "1.5x" is
        // refused.
        if (end == s || (*end && !((*end == 'f' || *end == 'F') && !end[1]))) return false;
        memcpy(value, &f, 4);
        return true;
    }
    // Base 0 accepts hex and also reads a leading zero as octal, so 010 is 8. The wider type lets
    // 0xffffffff through, which the cast then turns into -1.
    long long v = strtoll(s, &end, 0);
    if (end == s || *end) return false;
    *value = (int32_t)(uint32_t)v;
    return true;
}

static std::vector<std::string> VMA_SplitList(const std::string &s) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == ',') {
            parts.push_back(VMA_Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // An empty last piece is dropped, so "1,2," has two parts and an empty text has none. An empty
    // piece in the middle is kept and left for the caller to reject.
    if (!VMA_Trim(cur).empty()) parts.push_back(VMA_Trim(cur));
    return parts;
}

// Splits "symbol+4" / "symbol-4" into the symbol and its addend.
static bool VMA_SymbolRef(const std::string &t, std::string *symbol, int32_t *addend) {
    // The search starts at the second character, so a leading sign is not taken for the separator.
    // "table-4" gives "table" and -4.
    size_t p = t.find_first_of("+-", 1);
    *addend = 0;
    *symbol = VMA_Trim(t.substr(0, p));
    // A symbol cannot start with a digit, so a malformed number such as "12x" is refused here and
    // not taken for an undefined name.
    if (symbol->empty() || !(isalpha((unsigned char)(*symbol)[0]) || (*symbol)[0] == '_' || (*symbol)[0] == '.' || (*symbol)[0] == '$')) {
        return false;
    }
    if (p != std::string::npos) {
        int32_t v;
        if (!VMA_Number(VMA_Trim(t.substr(p + 1)), &v)) return false;
        *addend = t[p] == '-' ? -v : v;
    }
    return true;
}

static bool VMA_Fail(vmAsm_t *a, const std::string &message) {
    // Returns false so that callers can report and leave in one statement.
    a->error = "line " + std::to_string(a->line) + ": " + message;
    return false;
}

static bool VMA_ParseString(vmAsm_t *a, const std::string &arg, std::string *out) {
    if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') return VMA_Fail(a, "expected a quoted string");
    // The bounds leave out the two quotes.
    for (size_t i = 1; i + 1 < arg.size(); i++) {
        char c = arg[i];
        // The extra distance keeps the closing quote from being consumed as an escaped character.
        // Apart from n, t and 0, an escaped character stands for itself, which is how a quote or a
        // backslash gets into a string.
        if (c == '\\' && i + 2 < arg.size()) {
            c = arg[++i];
            switch (c) {
                case 'n':
                    c = '\n';
                    break;
                case 't':
                    c = '\t';
                    break;
                case '0':
                    c = 0;
                    break;
                default:
                    break;
            }
        }
        *out += c;
    }
    return true;
}

static bool VMA_Directive(vmAsm_t *a, const std::string &word, const std::string &arg) {
    vmaSection_t s = a->section;
    if (word == ".code")
        a->section = VMA_CODE;
    else if (word == ".data")
        a->section = VMA_DATA;
    else if (word == ".lit")
        a->section = VMA_LIT;
    else if (word == ".bss")
        a->section = VMA_BSS;
    else if (word == ".equ") {
        // The first blank separates name and value, as in ".equ SIZE 16". The value must be a
        // number; another symbol is not accepted.
        size_t sp = arg.find_first_of(" \t");
        int32_t v;
        if (sp == std::string::npos || !VMA_Number(VMA_Trim(arg.substr(sp)), &v)) return VMA_Fail(a, "bad .equ");
        a->Equ(arg.substr(0, sp), v);
    } else if (word == ".jump") {
        for (const std::string &t : VMA_SplitList(arg)) a->JumpTarget(t);
    } else if (word == ".raw") {
        std::vector<uint8_t> bytes;
        for (const std::string &t : VMA_SplitList(arg)) {
            int32_t v;
            if (!VMA_Number(t, &v)) return VMA_Fail(a, "bad byte " + t);
            // Only the low byte is kept: -1 becomes 255 and 256 becomes 0.
            bytes.push_back((uint8_t)v);
        }
        // Added once the whole list has parsed, so a bad entry leaves the code untouched.
        a->Raw(bytes);
    } else if (s == VMA_CODE) {
        // The directives above work in any section and those below emit data, so this test must
        // stay between them. An unknown directive in the code section gets this message too.
        return VMA_Fail(a, word + " outside a data section");
    } else if (word == ".word" || word == ".short" || word == ".byte") {
        for (const std::string &t : VMA_SplitList(arg)) {
            int32_t v;
            std::string sym;
            if (VMA_Number(t, &v)) {
                if (word == ".word")
                    a->Word(s, v);
                else if (word == ".short") {
                    uint16_t h = (uint16_t)v;
                    a->Bytes(s, &h, 2);
                } else {
                    uint8_t b = (uint8_t)v;
                    a->Bytes(s, &b, 1);
                }
            } else if (word == ".word" && s != VMA_BSS && VMA_SymbolRef(t, &sym, &v)) {
                a->WordRef(s, sym, v);
            } else {
                return VMA_Fail(a, "bad value " + t);
            }
        }
    } else if (word == ".string") {
        std::string text;
        if (!VMA_ParseString(a, arg, &text)) return false;
        a->String(s, text);
    } else if (word == ".space" || word == ".align") {
        int32_t v;
        // Zero is a valid amount of space but not a valid alignment, as Align divides by it.
        if (!VMA_Number(arg, &v) || v < 0 || (word == ".align" && v == 0)) return VMA_Fail(a, "bad size " + arg);
        if (word == ".space")
            a->Space(s, v);
        else
            a->Align(s, v);
    } else {
        return VMA_Fail(a, "unknown directive " + word);
    }
    return true;
}

static bool VMA_Statement(vmAsm_t *a, std::string text) {
    // labels
    for (;;) {
        // A loop, because one line may carry several labels before its statement, as in "a: b:
        // .word 1".
        size_t colon = text.find(':');
        size_t quote = text.find('"');
        // A colon after the first quote belongs to a string, not to a label.
        if (colon == std::string::npos || (quote != std::string::npos && quote < colon)) break;
        std::string name = VMA_Trim(text.substr(0, colon));
        if (name.empty() || name.find_first_of(" \t") != std::string::npos) break;
        if (a->labels.count(name)) return VMA_Fail(a, "label " + name + " defined twice");
        if (a->section == VMA_CODE)
            a->Label(name);
        else
            a->DataLabel(a->section, name);
        text = VMA_Trim(text.substr(colon + 1));
    }
    if (text.empty()) return true;

    size_t sp = text.find_first_of(" \t");
    std::string word = text.substr(0, sp);
    std::string arg = sp == std::string::npos ? "" : VMA_Trim(text.substr(sp));
    // Tested after the labels are taken off, so a label that starts with a dot is not mistaken for
    // a directive.
    if (word[0] == '.') return VMA_Directive(a, word, arg);
    if (a->section != VMA_CODE) return VMA_Fail(a, "instruction outside .code");

    int op = VMA_OpcodeByName(word.c_str());
    if (op < 0) return VMA_Fail(a, "unknown instruction " + word);
    int size = VM_OperandSize(op);
    if (!size) {
        if (!arg.empty()) return VMA_Fail(a, word + " takes no operand");
        a->Op(op);
        return true;
    }
    int32_t v;
    std::string sym;
    // Numbers are tried before symbols. A symbol in a four-byte operand may be defined later,
    // since OpRef leaves it to Build.
    if (VMA_Number(arg, &v)) {
        a->Op(op, v);
    } else if (size == 4 && VMA_SymbolRef(arg, &sym, &v)) {
        a->OpRef(op, sym, v);
    } else if (size == 1 && VMA_SymbolRef(arg, &sym, &v) && a->constants.count(sym)) {
        a->Op(op, a->constants[sym] + v);
    } else {
        return VMA_Fail(a, "bad operand " + arg);
    }
    return true;
}

bool vmAsm_t::Parse(const char *text) {
    const char *p = text;
    while (*p) {
        const char *e = strchr(p, '\n');
        std::string lineText = e ? std::string(p, e) : std::string(p);
        p = e ? e + 1 : p + strlen(p);
        // Raised before the statement is parsed, so errors and references carry the number of the
        // line they came from.
        line++;
        // comments, outside strings
        bool inString = false;
        for (size_t i = 0; i < lineText.size(); i++) {
            // A quote after a backslash does not end the string. In '.string "a;b" ; note' the
            // first semicolon is kept and the second starts the comment.
            if (lineText[i] == '"' && (i == 0 || lineText[i - 1] != '\\')) inString = !inString;
            if (inString) continue;
            if (lineText[i] == ';' || (lineText[i] == '/' && i + 1 < lineText.size() && lineText[i + 1] == '/')) {
                lineText.resize(i);
                break;
            }
        }
        if (!VMA_Statement(this, VMA_Trim(lineText))) return false;
    }
    return true;
}

vmAsmOutput_t VMA_Assemble(const char *text, int version, std::string *error) {
    vmAsm_t a;
    vmAsmOutput_t out;
    // Build runs only when the parse succeeded; either one leaves its message in a.error.
    if (!a.Parse(text) || !a.Build(version, &out)) {
        // A caller that passes error handles the failure itself; with null the current test is
        // marked as failed but goes on. Both cases return an empty module.
        if (error)
            *error = a.error;
        else
            ADD_FAILURE() << "assembly failed: " << a.error;
        return vmAsmOutput_t{};
    }
    // Cleared on success, so a string reused from an earlier failure does not look like a new one.
    if (error) error->clear();
    return out;
}

// The offset is in bytes, and the file must hold four bytes from there on. Offset 4, for example,
// is the instruction count, the second header word.
void VMA_SetHeaderField(std::vector<uint8_t> *file, int offset, int32_t value) { VMA_Set32(*file, offset, value); }

void VMA_WriteModule(const char *root, const char *game, const char *name, const vmAsmOutput_t &module) {
    // Game "base" and name "ui" give base/vm/ui.yvm and base/vm/ui.map under root.
    std::string base = std::string(game) + "/vm/" + name;
    TH_WriteFile(root, (base + ".yvm").c_str(), module.file.data(), module.file.size());
    TH_WriteFile(root, (base + ".map").c_str(), module.map.data(), module.map.size());
}
