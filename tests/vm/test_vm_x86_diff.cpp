// Compiled against interpreted: every test program of the interpreter, and
// thousands of generated programs (procedures, recursion, loops, branches on
// integers and floats with NaN and signed zeros, conditional values left on
// the stack across labels, jump tables whose cases may fall through, values
// read back from the slots that pops left them in, function pointers, loads
// and stores of every width at both edges of the data image, stores through
// pointers into live frames, block copies, system calls that write module
// memory, nest entry calls or raise errors), each in both file versions,
// compared on results, errors, the whole data image and the system-call trace.
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "vm/vm_diff.h"

class VmX86DiffTest : public VmTest {};

// ===========================================================================
// the interpreter's test programs
// ===========================================================================

struct vmdProgram_t {
    const char *what;
    std::string text;
    std::vector<vmdCall_t> calls;
    bool version1Only;  // version 2 refuses it when compiling (a constant call past the code)
};

static const char *nestedText = R"(
    enter 68
    push_local 76
    load32
    push_const 1
    br_eq double
    push_const 21
    store_arg 8
    push_const -12      ; system call 11: the module again with command 1
    call
    leave 68
double:
    push_local 80
    load32
    push_const 2
    mul
    leave 68
)";

// Every operation of the interpreter's arithmetic table, as one program per
// operation and operand pair, plus the programs of its other tests.
static std::vector<vmdProgram_t> VMD_InterpreterPrograms(void) {
    std::vector<vmdProgram_t> list;
    auto F = [](float f) { return VMT_Bits(f); };
    struct opCase_t {
        const char *op;
        int32_t s, t;
    };
    const opCase_t binary[] = {
        {"add", 7, 5},
        {"add", INT_MAX, 1},
        {"sub", 5, 7},
        {"div", -7, 2},
        {"div", 7, -2},
        {"div_u", (int32_t)0xFFFFFFFE, 2},
        {"mod", -7, 2},
        {"mod", 7, -2},
        {"mod_u", (int32_t)0xFFFFFFFF, 10},
        {"mul", -3, 4},
        {"mul", 0x10000, 0x10000},
        {"mul_u", (int32_t)0xFFFFFFFF, 2},
        {"and", 0xF0F0, 0xFF00},
        {"or", 0xF0F0, 0xFF00},
        {"xor", 0xF0F0, 0xFF00},
        {"shl", 1, 33},
        {"shl", 1, 31},
        {"shr", -16, 2},
        {"shr", -16, 33},
        {"shr_u", INT_MIN, 31},
        {"shr_u", -16, 28},
        {"add_f", F(1.5f), F(2.25f)},
        {"sub_f", F(1.0f), F(2.5f)},
        {"mul_f", F(1.5f), F(-2.0f)},
        {"div_f", F(1.0f), F(4.0f)},
        {"div_f", F(1.0f), F(0.0f)},
        {"div", 1, 0},
        {"div_u", 1, 0},
        {"mod", 1, 0},
        {"mod_u", 1, 0},
        {"div", INT_MIN, -1},
        {"mod", INT_MIN, -1},
    };
    const opCase_t unary[] = {
        {"neg", 5, 0},
        {"neg", INT_MIN, 0},
        {"not", 0, 0},
        {"extend8", 0x1FF, 0},
        {"extend8", 0x17F, 0},
        {"extend16", 0x18000, 0},
        {"neg_f", F(2.5f), 0},
        {"int_to_float", -3, 0},
        {"int_to_float", 16777217, 0},
        {"float_to_int", F(2.5f), 0},
        {"float_to_int", F(3.5f), 0},
        {"float_to_int", F(-2.7f), 0},
        {"float_to_int", F(NAN), 0},
    };
    // each operation three ways: constant operands, operands from the
    // arguments (registers), and operands read back from memory
    for (const opCase_t &c : binary) {
        char text[512];
        snprintf(text, sizeof(text), "enter 8\npush_const %d\npush_const %d\n%s\nleave 8\n", c.s, c.t, c.op);
        list.push_back({c.op, text, {{0, 0, 0}}});
        snprintf(text, sizeof(text), "enter 8\npush_local 20\nload32\npush_local 24\nload32\n%s\nleave 8\n", c.op);
        list.push_back({c.op, text, {{0, c.s, c.t}}});
        snprintf(text, sizeof(text),
                 "enter 8\npush_const v\npush_local 20\nload32\nstore32\npush_const v\nload32\npush_local 24\nload32\n%s\n"
                 "leave 8\n.data\nv: .word 0\n",
                 c.op);
        list.push_back({c.op, text, {{0, c.s, c.t}}});
    }
    for (const opCase_t &c : unary) {
        char text[512];
        snprintf(text, sizeof(text), "enter 8\npush_const %d\n%s\nleave 8\n", c.s, c.op);
        list.push_back({c.op, text, {{0, 0, 0}}});
        snprintf(text, sizeof(text), "enter 8\npush_local 20\nload32\n%s\nleave 8\n", c.op);
        list.push_back({c.op, text, {{0, c.s, 0}}});
    }
    // branches, NaN compares included, with constant and argument operands
    const char *branches[] = {"br_eq",   "br_ne",   "br_lt",   "br_le",   "br_gt",   "br_ge",   "br_lt_u", "br_le_u",
                              "br_gt_u", "br_ge_u", "br_eq_f", "br_ne_f", "br_lt_f", "br_le_f", "br_gt_f", "br_ge_f"};
    const int32_t values[] = {0, 1, -1, 3, INT_MIN, F(1.0f), F(-0.0f), F(0.0f), F(2.0f), F(NAN), F(-INFINITY), (int32_t)0x7f800001};
    for (const char *b : branches) {
        char text[512];
        snprintf(text, sizeof(text),
                 "enter 8\npush_local 20\nload32\npush_local 24\nload32\n%s taken\npush_const 0\nleave 8\ntaken:\npush_const 1\n"
                 "leave 8\n",
                 b);
        std::vector<vmdCall_t> calls;
        for (int32_t s : values) {
            for (int32_t t : values) calls.push_back({0, s, t});
        }
        list.push_back({b, text, calls});
        for (int32_t t : values) {
            snprintf(text, sizeof(text),
                     "enter 8\npush_local 20\nload32\npush_const %d\n%s taken\npush_const 0\nleave 8\ntaken:\npush_const 1\nleave 8\n", t,
                     b);
            std::vector<vmdCall_t> c1;
            for (int32_t s : values) c1.push_back({0, s, 0});
            list.push_back({b, text, c1});
        }
    }
    list.push_back({"fib", vmtFibText, {{0, 20, 0}, {0, 1, 0}, {0, 0, 0}, {0, 12, 0}}});
    std::string entry = "enter 8\npush_local 16\nload32\npush_const 1000\nmul\n";
    for (int i = 0; i < 12; i++) entry += "push_local " + std::to_string(20 + 4 * i) + "\nload32\nadd\n";
    entry += "leave 8\n";
    list.push_back({"entry frame", entry, {{7, 1, 2}, {2, -5, 0}}});
    // (skip and the opcodes above the list are refused by the compiler)
    list.push_back({"breakpoints", "enter 8\nbreakpoint\ninvalid\nbreakpoint\npush_const 9\nleave 8\n", {{0, 0, 0}, {0, 0, 0}}});
    std::string sys15 = "enter 68\n";
    for (int i = 1; i <= 15; i++)
        sys15 += "push_const " + std::to_string(i % 2 ? -i : i) + "\nstore_arg " + std::to_string(4 + 4 * i) + "\n";
    sys15 += "push_const -101\ncall\nleave 68\n";
    list.push_back({"system call with 15 arguments", sys15, {{0, 0, 0}}});
    list.push_back({"system call numbers", "enter 68\npush_const -1\ncall\ndrop\npush_const -5\ncall\nleave 68\n", {{0, 0, 0}}});
    list.push_back({"nested entry", nestedText, {{0, 0, 0}, {1, 5, 0}}});
    list.push_back({"counter", vmtCounterText, {{0, 5, 0}, {0, 2, 0}, {0, -9, 0}}});
    list.push_back({"masked store",
                    "enter 8\npush_const 0xFFF00010\npush_const 0x55\nstore32\npush_const 16\nload32\nleave 8\n.data\n.word 0\n",
                    {{0, 0, 0}}});
    list.push_back({"last address", "enter 8\npush_const -1\npush_const 0xAB\nstore8\npush_const -1\nload32\nleave 8\n", {{0, 0, 0}}});
    list.push_back({"store_arg 255", "enter 300\npush_const 77\nstore_arg 255\npush_local 255\nload32\nleave 300\n", {{0, 0, 0}}});
    list.push_back({"block copy",
                    "enter 8\npush_local 20\nload32\npush_const src\nblock_copy 16\npush_local 20\nload32\nload32\nleave 8\n"
                    ".data\nsrc:\n.word 0x11223344, 2, 3, 4\n",
                    {{0, 65536 + 65536 - 17, 0}, {0, 65536 + 65536 - 16, 0}, {0, 100, 0}}});
    // a computed jump into code that straight-line code reaches knowing a
    // local's value in a register: case 0 stores y = x and falls into case 1
    list.push_back({"jump table into a known local",
                    "enter 16\npush_local 8\npush_local 28\nload32\nstore32\n"
                    "push_const tab\npush_local 32\nload32\npush_const 2\nshl\nadd\nload32\njump\n"
                    "case0:\npush_local 8\nload32\nstore_arg 12\n"
                    "case1:\npush_local 8\nload32\npush_const 1\nadd\nleave 16\n"
                    ".data\ntab: .word case0, case1\n",
                    {{0, 5, 1}, {0, 5, 0}, {0, -3, 1}}});
    // what a pop takes stays in its slot: push_slot reads it back, as does
    // an index that wraps round to it
    const char *deadSlots[] = {
        "enter 8\npush_const 5\ndrop\npush_slot\nleave 8\n",
        "enter 8\npush_const 2\npush_const 3\nadd\ndrop\npush_slot\npush_slot\nmul\nleave 8\n",
        "enter 8\npush_local 20\nload32\npush_local 24\nload32\nadd\ndrop\npush_slot\npush_slot\nsub\nleave 8\n",
        "enter 8\npush_local 20\nload32\npush_const 4\nshl\ndrop\npush_slot\npush_slot\nadd\nleave 8\n",
        "enter 8\npush_local 20\nload32\nint_to_float\npush_const 0x40000000\nmul_f\ndrop\npush_slot\npush_slot\nsub\nleave 8\n",
        "enter 16\npush_local 8\npush_local 20\nload32\nstore32\npush_slot\npush_slot\nsub\nleave 16\n",
        "enter 16\npush_local 20\nload32\nstore_arg 8\npush_slot\nleave 16\n",
        "enter 8\npush_local 20\nload32\npush_const 3\nbr_eq next\nnext:\npush_slot\npush_slot\nadd\nleave 8\n",
        "enter 8\npush_const after\njump\nafter:\npush_slot\nleave 8\n",
        "enter 8\npush_const callee\ncall\npush_slot\nadd\nleave 8\ncallee:\nenter 8\npush_slot\nleave 8\n",
        "enter 8\npush_const callee\ncall\npush_slot\nadd\nleave 8\ncallee:\nenter 8\npush_const 6\npush_const 1\nadd\nleave 8\n",
    };
    for (const char *d : deadSlots) list.push_back({"dead slot", d, {{0, 9, 4}, {0, -1, 0}}});
    std::string wrap = "enter 8\npush_local 20\nload32\npush_const 7\nadd\ndrop\n";
    for (int i = 0; i < 255; i++) wrap += "drop\n";
    list.push_back({"dead slot through a wrapping index", wrap + "leave 8\n", {{0, 9, 0}}});
    // the interpreter's hostile modules
    const char *hostile[] = {
        "enter 8\npush_const 1\npush_const 2\nleave 8\n",
        "enter 8\ndrop\nleave 8\n",
        "enter 8\npush_const 4\ncall\nleave 8\n",
        "enter 8\npush_local 20\nload32\njump\nleave 8\n",
        "enter 8\npush_const 1\n",
        "enter 0x7ffffff0\nleave 0x7ffffff0\n",
        "enter -64\nleave 8\n",
        "enter 8\nleave 100\n",
        "loop:\nenter 16\npush_const loop\ncall\nleave 16\n",
        "loop:\nenter 16\npush_local 20\nload32\ndrop\npush_const loop\ncall\nleave 16\n",  // frame offsets above 7
        "enter 0\npush_const -1\ncall\nleave 0\n",
        "enter 8\npush_const 0\npush_const 0\nblock_copy -1\npush_const 0\nleave 8\n",
    };
    for (const char *h : hostile) {
        list.push_back({"hostile", h, {{0, 4, 0}, {0, 5, 0}, {0, 0, 0}}, strstr(h, "push_const 4\ncall") != nullptr});
    }
    return list;
}

TEST_F(VmX86DiffTest, EveryInterpreterTestProgramRunsTheSameCompiled) {
    int n = 0;
    for (const vmdProgram_t &p : VMD_InterpreterPrograms()) {
        for (int version = 1; version <= (p.version1Only ? 1 : 2); version++) {
            std::string d = VMD_CompareText(p.text.c_str(), p.calls, version);
            EXPECT_EQ(d, "") << p.what << " (version " << version << "):\n" << p.text;
            n++;
        }
    }
    EXPECT_GT(n, 300);
}

// ===========================================================================
// generated programs
// ===========================================================================

// Writes random but terminating modules in the assembler's text form. Every
// statement leaves the operand stack as it found it; expressions push one
// value; procedures only call later procedures, except one that recurses on
// a depth argument; loops count to small constants.
class VmdGenerator {
   public:
    VmdGenerator(uint32_t seed, int version, bool smallImage) : rng(seed), version(version), smallImage(smallImage) {}

    std::string Generate();

   private:
    enum { GLOBALS = 64, ARRAY = 64, FRAME = 104, LOCALS = 6 };  // locals at 72..92; 96, 100 count loops
    std::mt19937 rng;
    int version;
    bool smallImage;
    std::ostringstream out;
    std::ostringstream tables;  // jump tables, after the globals
    int labels = 0;
    int dataBytes = 0;
    int imageSize = 0;
    int numProcs = 0;
    int params[8] = {};
    int recursive = -1;  // the procedure that recurses on its first argument
    int cur = -1;        // procedure being written, -1 for vmMain
    int depth = 0;       // statement nesting
    int loopDepth = 0;
    int exprBudget = 0;
    std::vector<std::string> jumpTargets;

    int Rand(int n) { return (int)(rng() % (uint32_t)n); }
    bool Chance(int percent) { return Rand(100) < percent; }
    std::string Label() { return "L" + std::to_string(labels++); }
    void Op(const std::string &s) { out << "    " << s << "\n"; }
    void Put(const std::string &s) { out << s << "\n"; }
    void Const(int32_t v) { Op("push_const " + std::to_string(v)); }

    int32_t IntValue();
    int32_t FloatValue();
    int FrameArg(int j) { return FRAME + 8 + 4 * j; }  // argument j of the current procedure
    int Local(int k) { return 72 + 4 * k; }
    int32_t EdgeAddress();

    void IntExpr(int level);
    void FloatExpr(int level);
    void Expr(char type, int level) { type == 'f' ? FloatExpr(level) : IntExpr(level); }
    void Condition(const std::string &target, int level);
    void CallProc(int level);
    void SystemCall(int level, bool statement);
    void Statement();
    void Statements(int count);
    void Procedure(int index);
};

int32_t VmdGenerator::IntValue() {
    static const int32_t special[] = {0, 1, -1, 2, 3, 7, 31, 32, 33, 255, 256, 65535, 65536, INT_MIN, INT_MAX, -2, 0x12345678, 100};
    if (Chance(70)) return special[Rand((int)(sizeof(special) / sizeof(special[0])))];
    return (int32_t)rng();
}

int32_t VmdGenerator::FloatValue() {
    static const float special[] = {0.0f, -0.0f, 1.0f, -1.5f, 0.1f, 2.5f, 3.0e38f, -3.0e38f, 1e-40f, -1e-45f, 16777217.0f, 0.5f, -7.0f};
    int k = Rand(20);
    if (k == 0) return VMT_Bits(NAN);
    if (k == 1) return VMT_Bits(INFINITY);
    if (k == 2) return VMT_Bits(-INFINITY);
    if (k < 15) return VMT_Bits(special[Rand((int)(sizeof(special) / sizeof(special[0])))]);
    return VMT_Bits((float)((int32_t)rng() % 2000) / 16.0f);
}

// Addresses at both ends of the image, directly or wrapped by the mask.
int32_t VmdGenerator::EdgeAddress() {
    int k = Rand(12);
    if (k < 4) return imageSize - 1 - k;
    if (k < 8) return -1 - (k - 4);  // the same bytes through the mask
    if (k < 10) return k - 8;
    return (int32_t)(0x80000000u | (uint32_t)(4 * Rand(GLOBALS)));  // a global, far out
}

void VmdGenerator::IntExpr(int level) {
    exprBudget--;
    int k = (level <= 0 || exprBudget <= 0) ? Rand(4) : Rand(25);
    switch (k) {
        case 0:
            Const(IntValue());
            return;
        case 1:  // a local or an argument
            Op("push_local " + std::to_string(Chance(70) || params[cur + 1] == 0 ? Local(Rand(LOCALS)) : FrameArg(Rand(params[cur + 1]))));
            Op("load32");
            return;
        case 2:  // a global of some width
            Op("push_const g+" + std::to_string(4 * Rand(GLOBALS) + (Chance(20) ? Rand(4) : 0)));
            Op(Chance(60) ? "load32" : Chance(50) ? "load16" : "load8");
            return;
        case 3:  // the edges of the image
            Const(EdgeAddress());
            Op(Chance(50) ? "load32" : Chance(50) ? "load16" : "load8");
            return;
        case 4:
        case 5:
        case 6:
        case 7: {
            static const char *ops[] = {"add", "sub", "mul", "mul_u", "and", "or", "xor", "shl", "shr", "shr_u", "add", "sub"};
            IntExpr(level - 1);
            IntExpr(level - 1);
            Op(ops[Rand(12)]);
            return;
        }
        case 8: {  // an element of the array through a computed address
            Op("push_const arr");
            IntExpr(level - 1);
            Const(ARRAY - 1);
            Op("and");
            Const(2);
            Op("shl");
            Op("add");
            Op("load32");
            return;
        }
        case 9: {
            static const char *ops[] = {"neg", "not", "extend8", "extend16"};
            IntExpr(level - 1);
            Op(ops[Rand(4)]);
            return;
        }
        case 10: {  // division, mostly by an odd value
            static const char *ops[] = {"div", "div_u", "mod", "mod_u"};
            IntExpr(level - 1);
            if (Chance(30)) {
                Const(Chance(50) ? 1 + Rand(9) : -1 - Rand(9));
            } else {
                IntExpr(level - 1);
                if (!Chance(3)) {
                    Const(1);
                    Op("or");
                }
            }
            Op(ops[Rand(4)]);
            return;
        }
        case 11:
            FloatExpr(level - 1);
            Op("float_to_int");
            return;
        case 12:
        case 13:
            CallProc(level - 1);
            return;
        case 14:
            SystemCall(level - 1, false);
            return;
        case 15: {  // a conditional value: left on the stack across labels
            std::string t = Label(), end = Label();
            Condition(t, level - 1);
            IntExpr(level - 1);
            Op("push_const " + end);
            Op("jump");
            Put(t + ":");
            IntExpr(level - 1);
            Put(end + ":");
            return;
        }
        case 16: {  // a deep stack: more values than registers
            int n = 10 + Rand(12);
            for (int i = 0; i < n; i++) Chance(50) ? Const(IntValue()) : IntExpr(0);
            for (int i = 1; i < n; i++) Op(Chance(50) ? "add" : "xor");
            return;
        }
        case 17: {  // through a function pointer
            if (numProcs - (cur + 1) <= 0) return Const(IntValue());
            int p = cur + 1 + Rand(numProcs - (cur + 1));
            if (p == recursive) return Const(1);
            for (int j = 0; j < params[p + 1]; j++) {
                IntExpr(0);
                Op("store_arg " + std::to_string(8 + 4 * j));
            }
            Op("push_const ftab+" + std::to_string(4 * p));
            Op("load32");
            Op("call");
            return;
        }
        case 18:  // a local's address
            Op("push_local " + std::to_string(Local(Rand(LOCALS))));
            return;
        case 19:  // a value read back from the slot a drop left it in
            IntExpr(level - 1);
            Op("drop");
            Op("push_slot");
            return;
        case 20: {  // both operands of an operation, read back from their slots
            static const char *ops[] = {"add", "sub", "xor", "shl", "mul", "and"};
            IntExpr(level - 1);
            IntExpr(level - 1);
            Op(ops[Rand(6)]);
            Op("drop");
            Op("push_slot");
            Op("push_slot");
            Op(ops[Rand(6)]);
            return;
        }
        default:
            IntExpr(level - 1);
            IntExpr(level - 1);
            Op(Chance(50) ? "add" : "sub");
            return;
    }
}

void VmdGenerator::FloatExpr(int level) {
    exprBudget--;
    int k = (level <= 0 || exprBudget <= 0) ? Rand(3) : Rand(10);
    switch (k) {
        case 0:
            Const(FloatValue());
            return;
        case 1:  // a local (sometimes holding an integer: any bits are a float)
            Op("push_local " + std::to_string(Local(Rand(LOCALS))));
            Op("load32");
            return;
        case 2:
            Op("push_const g+" + std::to_string(4 * Rand(GLOBALS)));
            Op("load32");
            return;
        case 3:
        case 4:
        case 5:
        case 6: {
            static const char *ops[] = {"add_f", "sub_f", "mul_f", "div_f"};
            FloatExpr(level - 1);
            FloatExpr(level - 1);
            Op(ops[Rand(4)]);
            return;
        }
        case 7:
            FloatExpr(level - 1);
            Op("neg_f");
            return;
        case 8:
            IntExpr(level - 1);
            Op("int_to_float");
            return;
        default: {
            std::string t = Label(), end = Label();
            Condition(t, level - 1);
            FloatExpr(level - 1);
            Op("push_const " + end);
            Op("jump");
            Put(t + ":");
            FloatExpr(level - 1);
            Put(end + ":");
            return;
        }
    }
}

void VmdGenerator::Condition(const std::string &target, int level) {
    static const char *ints[] = {"br_eq", "br_ne", "br_lt", "br_le", "br_gt", "br_ge", "br_lt_u", "br_le_u", "br_gt_u", "br_ge_u"};
    static const char *floats[] = {"br_eq_f", "br_ne_f", "br_lt_f", "br_le_f", "br_gt_f", "br_ge_f"};
    if (Chance(35)) {
        FloatExpr(level);
        FloatExpr(level);
        Op(std::string(floats[Rand(6)]) + " " + target);
    } else {
        IntExpr(level);
        if (Chance(30)) {
            Const(IntValue());
        } else {
            IntExpr(level);
        }
        Op(std::string(ints[Rand(10)]) + " " + target);
    }
}

void VmdGenerator::CallProc(int level) {
    if (numProcs - (cur + 1) <= 0) return Const(IntValue());
    int p = cur + 1 + Rand(numProcs - (cur + 1));
    for (int j = 0; j < params[p + 1]; j++) {
        if (j == 0 && p == recursive) {
            Const(Rand(5));  // recursion depth
        } else {
            IntExpr(level);
        }
        Op("store_arg " + std::to_string(8 + 4 * j));
    }
    Op("push_const p" + std::to_string(p));
    Op("call");
}

void VmdGenerator::SystemCall(int level, bool statement) {
    static const int numbers[] = {0, 1, 2, 3, 10, 10, 10, 11, 5, 6};
    int num = Chance(2) ? 12 : numbers[Rand(10)];
    if (num == 11 && cur != -1) num = 4;  // nested entries only from vmMain
    int args = 1 + Rand(4);
    for (int j = 0; j < args; j++) {
        if (num == 10 && j == 0) {
            // the address to write: a global, or a local of this frame
            if (Chance(50)) {
                Op("push_local " + std::to_string(Local(Rand(LOCALS))));
            } else {
                Op("push_const g+" + std::to_string(4 * Rand(GLOBALS)));
            }
        } else {
            IntExpr(level);
        }
        Op("store_arg " + std::to_string(8 + 4 * j));
    }
    Const(-1 - num);
    Op("call");
    if (statement) Op("drop");
}

void VmdGenerator::Statement() {
    exprBudget = 12;
    int level = 1 + Rand(3);
    int k = depth >= 3 ? Rand(8) : Rand(16);
    switch (k) {
        case 0:
        case 1: {  // local = expression
            char type = Chance(30) ? 'f' : 'i';
            Op("push_local " + std::to_string(Local(Rand(LOCALS))));
            Expr(type, level);
            Op("store32");
            return;
        }
        case 2: {  // global of some width = expression
            int width = Rand(3);
            Op("push_const g+" + std::to_string(4 * Rand(GLOBALS) + (width < 2 ? Rand(3) : 0)));
            Expr(Chance(25) ? 'f' : 'i', level);
            Op(width == 0 ? "store8" : width == 1 ? "store16" : "store32");
            return;
        }
        case 3: {  // the edges of the image
            Const(EdgeAddress());
            IntExpr(level);
            Op(Chance(40) ? "store32" : Chance(50) ? "store16" : "store8");
            return;
        }
        case 4: {  // through a computed address: the array, or a pointer to a local
            if (Chance(50)) {
                Op("push_const arr");
                IntExpr(level);
                Const(ARRAY - 1);
                Op("and");
                Const(2);
                Op("shl");
                Op("add");
            } else {
                Op("push_const g");  // g[0] = &local; *g[0] = value
                Op("push_local " + std::to_string(Local(Rand(LOCALS))));
                Op("store32");
                Op("push_const g");
                Op("load32");
            }
            IntExpr(level);
            Op("store32");
            return;
        }
        case 5:
            SystemCall(level, true);
            return;
        case 6: {
            CallProc(level);
            Op("drop");
            return;
        }
        case 7: {
            int r = Rand(10);
            if (r == 0) {
                Op("breakpoint");
            } else if (r == 1) {
                Op("push_slot");
                Op("drop");
            } else if (r < 5) {  // a block copy inside the globals
                Op("push_const g+" + std::to_string(4 * Rand(GLOBALS / 2)));
                Op("push_const arr+" + std::to_string(4 * Rand(ARRAY / 2)));
                Op("block_copy " + std::to_string(4 * Rand(GLOBALS / 2)));
            } else {
                Op("push_local " + std::to_string(Local(Rand(LOCALS))));
                IntExpr(level);
                Op("store32");
            }
            return;
        }
        case 8:
        case 9: {  // if, if-else
            std::string els = Label(), end = Label();
            Condition(els, level);
            depth++;
            Statements(1 + Rand(3));
            if (Chance(50)) {
                Op("push_const " + end);
                Op("jump");
                Put(els + ":");
                Statements(1 + Rand(2));
                Put(end + ":");
            } else {
                Put(els + ":");
            }
            depth--;
            return;
        }
        case 10:
        case 11:
        case 12: {  // a counted loop, tested at the bottom or the top
            if (loopDepth >= 2) return Statement();
            int counter = FRAME - 8 + 4 * loopDepth;
            std::string body = Label(), test = Label(), done = Label();
            int limit = 1 + Rand(5);
            Op("push_local " + std::to_string(counter));
            Const(0);
            Op("store32");
            bool bottom = Chance(60);
            if (bottom) {
                Op("push_const " + test);
                Op("jump");
            }
            Put(body + ":");
            if (!bottom) {
                Op("push_local " + std::to_string(counter));
                Op("load32");
                Const(limit);
                Op("br_ge " + done);
            }
            loopDepth++;
            depth++;
            Statements(1 + Rand(4));
            depth--;
            loopDepth--;
            Op("push_local " + std::to_string(counter));
            Op("push_local " + std::to_string(counter));
            Op("load32");
            Const(1);
            Op("add");
            Op("store32");
            if (bottom) {
                Put(test + ":");
                Op("push_local " + std::to_string(counter));
                Op("load32");
                Const(limit);
                Op("br_lt " + body);
            } else {
                Op("push_const " + body);
                Op("jump");
                Put(done + ":");
            }
            return;
        }
        case 13: {  // switch through a jump table in the data
            std::string table = Label(), end = Label();
            std::string cases[4];
            for (std::string &c : cases) c = Label();
            Op("push_const " + table);
            IntExpr(level);
            Const(3);
            Op("and");
            Const(2);
            Op("shl");
            Op("add");
            Op("load32");
            Op("jump");
            depth++;
            for (const std::string &c : cases) {
                Put(c + ":");
                Statements(1 + Rand(2));
                if (Chance(70)) {  // else into the next case
                    Op("push_const " + end);
                    Op("jump");
                }
                if (Chance(70)) jumpTargets.push_back(c);  // version 2 lists them (or not)
            }
            depth--;
            Put(end + ":");
            tables << table << ":\n    .word " << cases[0] << ", " << cases[1] << ", " << cases[2] << ", " << cases[3] << "\n";
            dataBytes += 16;
            return;
        }
        case 14: {  // an early return
            std::string skip = Label();
            Condition(skip, level);
            IntExpr(level);
            Op("leave " + std::to_string(FRAME));
            Put(skip + ":");
            return;
        }
        default: {  // local = local op constant, the loops' favourite
            int a = Local(Rand(LOCALS));
            Op("push_local " + std::to_string(a));
            Op("push_local " + std::to_string(Chance(70) ? a : Local(Rand(LOCALS))));
            Op("load32");
            if (Chance(30)) {
                Const(FloatValue());
                Op(Chance(50) ? "mul_f" : "add_f");
            } else {
                Const(IntValue());
                Op(Chance(50) ? "add" : "xor");
            }
            Op("store32");
            return;
        }
    }
}

void VmdGenerator::Statements(int count) {
    for (int i = 0; i < count; i++) Statement();
}

void VmdGenerator::Procedure(int index) {
    cur = index;
    Put("p" + std::to_string(index) + ":");
    Op("enter " + std::to_string(FRAME));
    // every call spends one of the entry call's budget: the work stays bounded
    std::string go = Label();
    Op("push_const budget");
    Op("push_const budget");
    Op("load32");
    Const(1);
    Op("sub");
    Op("store32");
    Op("push_const budget");
    Op("load32");
    Const(0);
    Op("br_gt " + go);
    Const(index);
    Op("leave " + std::to_string(FRAME));
    Put(go + ":");
    if (index == recursive) {
        // if (depth <= 0) return expression; otherwise statements, a call of
        // itself with depth - 1, and more
        std::string deeper = Label();
        Op("push_local " + std::to_string(FrameArg(0)));
        Op("load32");
        Const(0);
        Op("br_gt " + deeper);
        exprBudget = 6;
        IntExpr(2);
        Op("leave " + std::to_string(FRAME));
        Put(deeper + ":");
        Statements(1 + Rand(3));
        for (int j = 0; j < params[index + 1]; j++) {
            if (j == 0) {
                Op("push_local " + std::to_string(FrameArg(0)));
                Op("load32");
                Const(1);
                Op("sub");
            } else {
                exprBudget = 4;
                IntExpr(1);
            }
            Op("store_arg " + std::to_string(8 + 4 * j));
        }
        Op("push_const p" + std::to_string(index));
        Op("call");
        exprBudget = 6;
        IntExpr(1);
        Op("add");
        Op("leave " + std::to_string(FRAME));
        return;
    }
    Statements(2 + Rand(6));
    exprBudget = 10;
    IntExpr(2);
    if (Chance(15)) {  // the value read back from its slot in the callee's last step
        Op("drop");
        Op("push_slot");
    }
    Op("leave " + std::to_string(FRAME));
}

std::string VmdGenerator::Generate() {
    numProcs = 2 + Rand(5);
    params[0] = 2;  // vmMain: the command's two arguments
    for (int p = 0; p < numProcs; p++) params[p + 1] = Rand(4);
    recursive = Chance(60) ? Rand(numProcs) : -1;
    if (recursive >= 0 && params[recursive + 1] == 0) params[recursive + 1] = 1;
    // the image: 64 KiB (the stack reaches the globals' page) or 128 KiB
    int fixedData = 4 * (GLOBALS + ARRAY + numProcs + 1);
    imageSize = smallImage ? 65536 : 131072;

    // vmMain: command 0 runs the program, command 1 answers nested entries
    // (its arguments sit where a procedure's are: above its frame)
    cur = -1;
    Put("vmMain:");
    Op("enter " + std::to_string(FRAME));
    Op("push_local " + std::to_string(FRAME + 8));
    Op("load32");
    Const(1);
    Op("br_eq command1");
    params[0] = 2;
    Op("push_const budget");
    Const(300);
    Op("store32");
    Statements(3 + Rand(8));
    exprBudget = 10;
    IntExpr(3);
    Op("leave " + std::to_string(FRAME));
    Put("command1:");
    int saveProcs = numProcs;
    numProcs = 0;  // nested entries stay simple: no calls
    Statements(1 + Rand(2));
    numProcs = saveProcs;
    Op("push_local " + std::to_string(FRAME + 12));
    Op("load32");
    Const(3);
    Op("mul");
    Op("leave " + std::to_string(FRAME));
    for (int p = 0; p < numProcs; p++) Procedure(p);

    std::ostringstream d;
    d << ".data\ng:\n";
    for (int i = 0; i < GLOBALS; i++) d << "    .word " << (Chance(50) ? IntValue() : FloatValue()) << "\n";
    d << "arr:\n";
    for (int i = 0; i < ARRAY; i++) d << "    .word " << IntValue() << "\n";
    d << "ftab:\n";
    for (int p = 0; p < numProcs; p++) d << "    .word p" << p << "\n";
    d << tables.str();
    d << "budget:\n    .word 0\n";
    if (version == 2 && !jumpTargets.empty()) {
        d << ".jump ";
        for (size_t i = 0; i < jumpTargets.size(); i++) d << (i ? ", " : "") << jumpTargets[i];
        d << "\n";
    }
    // the stack: the top 64 KiB; the image size is then exactly imageSize
    int content = fixedData + dataBytes;
    d << ".bss\n    .space " << (imageSize - content) << "\n";
    return out.str() + d.str();
}

static bool VMD_GeneratedRunsTheSame(uint32_t seed, int version, bool smallImage, std::string *why) {
    VmdGenerator gen(seed, version, smallImage);
    std::string text = gen.Generate();
    std::string error;
    vmAsmOutput_t m = VMA_Assemble(text.c_str(), version, &error);
    if (m.file.empty()) {
        *why = "assembly failed: " + error + "\n" + text;
        return false;
    }
    std::mt19937 rng(seed ^ 0x9e3779b9u);
    std::vector<vmdCall_t> calls;
    for (int i = 0; i < 3; i++) calls.push_back({0, (int32_t)rng() % 100, (int32_t)rng()});
    calls.push_back({1, 7, 0});
    std::string d = VMD_Compare(m.file, calls);
    if (d.empty()) return true;
    // a store through a computed address may hit a frame's return slot: the
    // interpreter then returns through the forged frame and compiled code
    // (native returns) does not, a difference the engines are meant to have;
    // the forged return may also lead the interpreter, or the compiled code
    // that does not take it, into a loop without end
    if (d.find("error \"VM program counter out of range in OP_LEAVE\" interpreted, \"\" compiled") != std::string::npos) return true;
    if (d.find("error \"VM program counter out of range in OP_LEAVE\" interpreted, \"system call budget spent\" compiled") != std::string::npos) {
        return true;
    }
    if (d.find("error \"system call budget spent\" interpreted, ") != std::string::npos) return true;
    *why = d + "\n" + text;
    return false;
}

// The generated programs run in shards so that the slowest preset spreads
// them over the test runner's jobs.
static const int vmdShards = 8;

class VmX86DiffShard : public VmX86DiffTest, public ::testing::WithParamInterface<int> {};

TEST_P(VmX86DiffShard, GeneratedProgramsRunTheSameCompiled) {
    const char *env = getenv("YVM_DIFF_PROGRAMS");
    int count = env ? atoi(env) : 1500;
    int failures = 0;
    for (int i = GetParam(); i < count && failures < 3; i += vmdShards) {
        uint32_t seed = 1000 + (uint32_t)i;
        for (int version = 1; version <= 2; version++) {
            std::string why;
            if (!VMD_GeneratedRunsTheSame(seed, version, (i & 1) != 0, &why)) {
                ADD_FAILURE() << "seed " << seed << " version " << version << ": " << why;
                failures++;
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, VmX86DiffShard, ::testing::Range(0, vmdShards));

// ===========================================================================
// generated programs aimed at the register paths
// ===========================================================================

// One random program of a kind that keeps values in registers across
// instructions: deep expressions (more live values than registers), loops
// whose counters live in registers while stores through computed addresses
// land in the frame or below the stack, calls with twelve arguments and
// their results in registers, recursion down to the stack's end (also with
// values live on the operand stack across the calls, which wrap it, and
// callees that take from the stack below their entry), and computed jumps
// into the middle of expression sequences. Entry command 0, arguments at 76
// and 80.
static std::string VMD_RegisterProgram(std::mt19937 &rng, int kind, int observer = -1) {
    auto rand = [&](int n) { return (int)(rng() % (uint32_t)n); };
    std::ostringstream o;
    o << "vmMain:\n    enter 64\n";
    switch (kind) {
        case 0: {  // a deep expression over locals, arguments and constants
            o << "    push_local 12\n    push_local 76\n    load32\n    store32\n";
            o << "    push_local 16\n    push_local 80\n    load32\n    push_const 3\n    mul\n    store32\n";
            static const char *ops[] = {"add", "sub", "xor", "and", "or", "mul"};
            int live = 0;
            for (int k = 0; k < 60; k++) {
                if (live >= 2 && (rand(3) == 0 || live > 24)) {
                    o << "    " << ops[rand(6)] << "\n";
                    live--;
                } else if (rand(4) == 0) {
                    o << "    push_const " << (int32_t)rng() % 5000 << "\n";
                    if (rand(2)) o << "    push_const " << 1 + rand(3) << "\n    shl\n    push_const " << rand(64) << "\n    add\n";
                    live++;
                } else {
                    o << "    push_local " << (rand(2) ? 12 : 16) << "\n    load32\n";
                    live++;
                }
            }
            for (; live > 1; live--) o << "    " << ops[rand(6)] << "\n";
            o << "    leave 64\n";
            break;
        }
        case 1: {  // stores through a pointer that is the loop counter's own address or a global
            o << "    push_local 12\n    push_const 1\n    store32\n";                                  // i = 1
            o << "    push_const ptr\n    push_local " << (rand(2) ? 12 : 16) << "\n    store32\n";  // ptr = &i or &j
            o << "    push_local 76\n    load32\n    push_const 1\n    and\n    push_const 0\n    br_eq keep\n";
            o << "    push_const ptr\n    push_const arr+" << 4 * rand(8) << "\n    store32\n";  // or into the array
            o << "keep:\n    push_local 16\n    push_const 5\n    store32\n";
            o << "    push_const test\n    jump\nbody:\n";
            o << "    push_const ptr\n    load32\n    push_const ptr\n    load32\n    load32\n    push_local 12\n    load32\n    add\n    store32\n";
            o << "    push_const arr\n    push_local 12\n    load32\n    push_const 7\n    and\n    push_const 2\n    shl\n    add\n";
            o << "    push_local 16\n    load32\n    store32\n";
            o << "    push_local 12\n    push_local 12\n    load32\n    push_const 1\n    add\n    store32\n";
            o << "    push_local 16\n    push_local 16\n    load32\n    push_const " << 1 + rand(3) << "\n    add\n    store32\n";
            o << "test:\n    push_local 12\n    load32\n    push_const " << 20 + rand(60) << "\n    br_lt body\n";
            o << "    push_local 16\n    load32\n    push_local 12\n    load32\n    xor\n    leave 64\n";
            break;
        }
        case 2: {  // twelve arguments, results kept across the next call
            int calls = 2 + rand(3);
            for (int k = 0; k < calls; k++) {
                for (int a = 0; a < 12; a++) {
                    o << "    push_local " << (rand(2) ? 76 : 80) << "\n    load32\n    push_const " << (int32_t)rng() % 100 << "\n    add\n";
                    o << "    store_arg " << 8 + 4 * a << "\n";
                }
                o << "    push_const sum12\n    call\n";
                if (k) o << "    " << (rand(2) ? "sub" : "xor") << "\n";
            }
            o << "    leave 64\n";
            o << "sum12:\n    enter 8\n    push_const 0\n";
            for (int a = 0; a < 12; a++) o << "    push_local " << 16 + 4 * a << "\n    load32\n    push_const " << 1 + a << "\n    mul\n    add\n";
            o << "    leave 8\n";
            break;
        }
        case 3: {  // recursion on argument 0: within the stack or past its end
            int frame = 12 + 4 * rand(12);  // room for the outgoing argument
            o << "    push_local 76\n    load32\n    store_arg 8\n    push_const rec\n    call\n    leave 64\n";
            o << "rec:\n    enter " << frame << "\n";
            o << "    push_local " << frame + 8 << "\n    load32\n    push_const 0\n    br_le rec_end\n";
            o << "    push_local " << frame + 8 << "\n    load32\n    push_const 1\n    sub\n    store_arg 8\n";
            o << "    push_const rec\n    call\n    push_local " << frame + 8 << "\n    load32\n    add\n    leave " << frame << "\n";
            o << "rec_end:\n    push_const 1\n    leave " << frame << "\n";
            break;
        }
        case 6: {  // recursion with values live on the operand stack across its calls, deep enough to wrap the stack
            int frame = 12 + 4 * rand(4), live = rand(4);
            o << "    push_local 76\n    load32\n    store_arg 8\n    push_const rec\n    call\n    leave 64\n";
            o << "rec:\n    enter " << frame << "\n";
            o << "    push_local " << frame + 8 << "\n    load32\n    push_const 0\n    br_le rec_end\n";
            for (int k = 0; k < live; k++) o << "    push_local " << frame + 8 << "\n    load32\n    push_const " << rand(1000) << "\n    xor\n";
            o << "    push_local " << frame + 8 << "\n    load32\n    push_const 1\n    sub\n    store_arg 8\n";
            o << "    push_const rec\n    call\n";
            // a second call, to a leaf that may take more from the stack than it gives back
            static const char *leaves[] = {"leaf_plain", "leaf_takes", "leaf_reads"};
            if (rand(3)) o << "    push_local " << frame + 8 << "\n    load32\n    store_arg 8\n    push_const " << leaves[rand(3)] << "\n    call\n    add\n";
            for (int k = 0; k < live; k++) o << "    " << (rand(2) ? "add" : "sub") << "\n";
            o << "    leave " << frame << "\n";
            o << "rec_end:\n    push_const 1\n    leave " << frame << "\n";
            o << "leaf_plain:\n    enter 8\n    push_local 16\n    load32\n    push_const 3\n    mul\n    leave 8\n";
            o << "leaf_takes:\n    enter 8\n    drop\n    push_local 16\n    load32\n    leave 8\n";
            o << "leaf_reads:\n    enter 8\n    push_slot\n    push_const 5\n    add\n    leave 8\n";
            break;
        }
        case 5: {  // a loop whose locals live in registers, left or observed every way
            int limit = 3 + rand(20);
            auto at = [&](const char *name) {  // if (i == k) goto name, k somewhere in the loop or past it
                o << "    push_local 12\n    load32\n    push_const " << rand(limit + 3) << "\n    br_eq " << name << "\n";
            };
            o << "    push_local 12\n    push_const 0\n    store32\n";                           // i = 0
            o << "    push_local 16\n    push_local 76\n    load32\n    store32\n";               // sum = a0
            o << "    push_local 20\n    push_const " << VMT_Bits(1.5f) << "\n    store32\n";  // f = 1.5
            o << "    push_const ptr\n    push_local " << 12 + 4 * rand(3) << "\n    store32\n";  // ptr = &i, &sum or &f
            o << "    push_const test\n    jump\nbody:\n";
            o << "    push_local 16\n    push_local 16\n    load32\n    push_local 12\n    load32\n    push_const 3\n    mul\n    add\n    store32\n";
            o << "    push_local 20\n    push_local 20\n    load32\n    push_const " << VMT_Bits(1.25f) << "\n    mul_f\n    store32\n";
            int observers = observer >= 0 ? 1 : 1 + rand(3);
            for (int k = 0; k < observers; k++) {
                switch (observer >= 0 ? observer : rand(18)) {
                    case 0:  // out by a branch
                        at("out");
                        break;
                    case 1:  // a return from inside
                        o << "    push_local 12\n    load32\n    push_const " << rand(limit + 3) << "\n    br_ne stay" << k << "\n";
                        o << "    push_local 16\n    load32\n    leave 64\nstay" << k << ":\n";
                        break;
                    case 2:  // a call that reads the frame through the pointer and writes it
                        o << "    push_local 24\n    push_const ptr\n    load32\n    store_arg 8\n    push_const peek\n    call\n";
                        o << "    push_local 24\n    load32\n    add\n    store32\n";
                        break;
                    case 3:  // a system call that reads the frame
                        o << "    push_local 24\n    push_local 12\n    store_arg 8\n    push_const -14\n    call\n    store32\n";
                        break;
                    case 4:  // a system call that writes a local
                        o << "    push_local 16\n    store_arg 8\n    push_local 12\n    load32\n    store_arg 12\n    push_const -11\n    call\n    drop\n";
                        break;
                    case 5:  // a division that may stop with an error
                        o << "    push_local 24\n    push_const 100\n    push_const " << rand(limit + 3) << "\n    push_local 12\n    load32\n    sub\n    div\n";
                        o << "    store32\n";
                        break;
                    case 6:  // a load through the pointer
                        o << "    push_local 24\n    push_const ptr\n    load32\n    load" << (rand(3) ? "32" : rand(2) ? "16" : "8") << "\n    store32\n";
                        break;
                    case 7:  // a store through the pointer (the counter only grows)
                        o << "    push_const ptr\n    load32\n    push_const ptr\n    load32\n    load32\n    push_const 1\n    or\n";
                        o << "    store" << (rand(3) ? "32" : rand(2) ? "16" : "8") << "\n";
                        break;
                    case 8:  // a block copy out of the frame
                        o << "    push_const g\n    push_local 12\n    block_copy 12\n";
                        break;
                    case 9:  // out by a computed jump
                        o << "    push_local 12\n    load32\n    push_const " << rand(limit + 3) << "\n    br_ne nojump" << k << "\n";
                        o << "    push_const table+" << 4 * rand(4) << "\n    load32\n    jump\nnojump" << k << ":\n";
                        break;
                    case 10:  // part of a local (not the counter), stored and loaded
                        o << "    push_local " << 16 + 4 * rand(2) + rand(3) << "\n    push_const " << rand(256) << "\n    store8\n";
                        o << "    push_local 24\n    push_local " << 14 + 4 * rand(2) << "\n    load16\n    store32\n";
                        break;
                    case 11:  // parts of the locals, loaded
                        o << "    push_local 24\n    push_local 20\n    load16\n    push_local 16\n    load8\n    add\n    store32\n";
                        break;
                    case 12:  // a local by its constant address (the frame is the image's size - 124)
                        o << "    push_local 24\n    push_const " << -112 + 4 * rand(3) << "\n    load32\n    store32\n";
                        break;
                    case 14:  // an element of the frame, indexed by the counter, loaded
                        o << "    push_local 24\n    push_local 12\n    load32\n    push_const 2\n    shl\n    push_const " << -112 - 4 * rand(limit);
                        o << "\n    add\n    load32\n    store32\n";
                        break;
                    case 15:    // the same, changed: x[i] += 1 over the locals but the return slot
                    case 16: {  // or stored without a load: x[i] = i + 7
                        // x = image end - 100: x[-k] .. x[limit - 1 - k] stays above the
                        // return slot (x[-6]) and below the entry frame's (x[10])
                        int lo = limit > 10 ? limit - 10 : 0, hi = limit < 6 ? limit : 6;
                        int base = lo < hi ? -100 - 4 * (lo + rand(hi - lo)) : 0x100;  // else the data below the stack
                        for (int twice = 0; twice < (observer == 15 || observer < 0 ? 2 : 1); twice++) {
                            o << "    push_local 12\n    load32\n    push_const 2\n    shl\n    push_const " << base << "\n    add\n";
                        }
                        if (observer == 15 || observer < 0) {  // += 1, or += | &= i (the counter still grows)
                            static const char *ops[] = {"add", "or", "and"};
                            o << "    load32\n";
                            if (rand(2)) {
                                o << "    push_const 1\n    add\n";
                            } else {
                                o << "    push_local 12\n    load32\n    " << ops[rand(3)] << "\n";
                            }
                            o << "    store32\n";
                        } else {
                            o << "    push_local 12\n    load32\n    push_const 7\n    add\n    store32\n";
                        }
                        break;
                    }
                    case 17: {  // an element indexed by the sum (a0 + ...), loaded at one width and changed at another: below the
                                // stack, or in the frame (a0 0x7fa4 reaches the counter)
                        int32_t base = 0x100 - rand(4);
                        for (int twice = 0; twice < 2; twice++) {
                            o << "    push_local 16\n    load32\n    push_const 2\n    shl\n    push_const " << base << "\n    add\n";
                        }
                        o << "    load" << (8 << rand(3)) << "\n    push_const 1\n    add\n    store" << (8 << rand(3)) << "\n";
                        break;
                    }
                    default:  // a local but the counter stored by its constant address
                        o << "    push_const " << -108 + 4 * rand(2) << "\n    push_const " << rand(1000) << "\n    store32\n";
                        break;
                }
            }
            o << "    push_local 12\n    push_local 12\n    load32\n    push_const 1\n    add\n    store32\n";  // i = i + 1
            o << "test:\n    push_local 12\n    load32\n    push_const " << limit << "\n    br_lt body\n";
            o << "out:\n    push_local 16\n    load32\n    push_local 12\n    load32\n    xor\n    push_local 20\n    load32\n    float_to_int\n    add\n";
            o << "    push_const g\n    load32\n    add\n    push_local 24\n    load32\n    xor\n    leave 64\n";
            // reads *p and doubles it: *p = 2 * *p (a loop local behind the loop's back)
            o << "peek:\n    enter 16\n    push_local 24\n    load32\n    push_local 24\n    load32\n    load32\n    push_const 2\n    mul\n    store32\n";
            o << "    push_local 24\n    load32\n    load32\n    leave 16\n";
            o << ".jump t0, t1, t2, t3\n";
            break;
        }
        default: {  // computed jumps into the middle of expressions
            o << "    push_const 7\n    push_local 76\n    load32\n    push_const 3\n    and\n";
            o << "    push_const 2\n    shl\n    push_const table\n    add\n    load32\n    jump\n";
            o << "t0:\n    push_const 5\nt1:\n    push_local 80\n    load32\nt2:\n    add\nt3:\n    push_const 3\n    mul\n    leave 64\n";
            o << ".jump t0, t1, t2, t3\n";
            break;
        }
    }
    if (kind != 4) o << "t0:\nt1:\nt2:\nt3:\n    push_const 0\n    leave 64\n";  // the table's labels
    o << ".data\nptr:\n    .word 0\ng:\n    .word 0, 0, 0, 0\ntable:\n    .word t0, t1, t2, t3\n";
    o << ".bss\narr:\n    .space 64\n";
    return o.str();
}

TEST_F(VmX86DiffTest, RegisterPathsRunTheSameCompiled) {
    for (int kind = 0; kind < 7; kind++) {
        std::mt19937 rng(77 + (uint32_t)kind);
        for (int round = 0; round < 40; round++) {
            std::string text = VMD_RegisterProgram(rng, kind);
            std::vector<vmdCall_t> calls;
            for (int k = 0; k < 4; k++) calls.push_back({0, (int32_t)(rng() % 2000) - 100, (int32_t)rng()});
            if (kind == 6) {  // the operand stack wraps: once, or many times
                calls.push_back({0, 100 + (int32_t)(rng() % 200), 0});
                calls.push_back({0, 1500, 0});
            }
            if (kind == 3 || kind == 6) {  // deep enough to reach the stack's end
                calls.push_back({0, 1000, 0});
                calls.push_back({0, 100000, 0});
            }
            for (int version = 1; version <= 2; version++) {
                EXPECT_EQ(VMD_CompareText(text.c_str(), calls, version), "") << "kind " << kind << " round " << round << " version " << version << ":\n"
                                                                            << text;
            }
            if (kind == 6) {  // the deep calls come back (a wrapped stack is reported at the end), the stack's end stops the deepest
                std::vector<vmdOutcome_t> out = VMD_RunEach(text.c_str(), 1, VMMODE_INTERPRETED, calls);
                ASSERT_EQ(out.size(), calls.size());
                EXPECT_TRUE(!out[5].raised || out[5].error.find("opStack") != std::string::npos) << out[5].error;
                EXPECT_NE(out.back().error.find("program stack"), std::string::npos) << out.back().error;
            }
        }
    }
}

// A callee that returns with a frame other than its own moves the caller's
// frame, out of the range its code was compiled for when it moves far
// enough: the result still reaches the caller, which goes on in the plain
// translation. The caller puts the return position where the interpreter
// then reads it (stream position 17, after the call) and moves its frame
// back with an OP_ENTER.
TEST_F(VmX86DiffTest, ResultOfACallThatMovesTheFrameReachesTheCaller) {
    for (int raise : {0, 4, 40, 60}) {
        std::string r = std::to_string(raise);
        std::string text = "vmMain:\n    enter 64\n    push_local " + r + "\n    push_const 17\n    store32\n" + R"(
    push_local 76
    load32
    store_arg 8
    push_const res
    push_const unbalanced
    call
)" + (raise ? "    enter " + r + "\n" : "") + R"(
    push_local 80
    load32
    add
    store32
    push_const res
    load32
    leave 64
unbalanced:
    enter 8
    push_local 16
    load32
    push_const 3
    mul
    leave )" + std::to_string(8 + raise) + R"(
.data
res:
    .word 0
)";
        for (int version = 1; version <= 2; version++) {
            EXPECT_EQ(VMD_CompareText(text.c_str(), {{0, 5, 100}, {0, -7, 1}}, version), "") << "raise " << raise << " version " << version;
        }
    }
}

// A local's value loaded before a store changes that local stays the old
// value; the register that held it no longer stands for the local, whether
// the value is then compared (and a label follows) or stored elsewhere.
TEST_F(VmX86DiffTest, ValueLoadedBeforeItsLocalChangesStaysOld) {
    const char *compared = R"(
vmMain:
    enter 64
    push_local 12
    push_local 76
    load32
    store32
    push_local 12
    load32
    push_local 12
    push_const 5
    store32
    push_const 0
    br_eq done
done:
    push_local 12
    load32
    leave 64
)";
    const char *stored = R"(
vmMain:
    enter 64
    push_local 12
    push_local 76
    load32
    store32
    push_const g
    push_local 12
    load32
    push_local 12
    push_const 5
    store32
    store32
    push_local 12
    load32
    push_const g
    load32
    add
    leave 64
.data
g:
    .word 0
)";
    for (const char *text : {compared, stored}) {
        for (int version = 1; version <= 2; version++) EXPECT_EQ(VMD_CompareText(text, {{0, 9, 1}, {0, 0, 0}}, version), "") << text;
    }
}

// Each way a loop's locals, kept in registers only, can be observed or left
// on its own: the frame must hold them by then (the image is large enough
// for the stack to lie above the data, where loops defer the frame).
TEST_F(VmX86DiffTest, LoopLocalsReachTheFrameBeforeAnythingSeesIt) {
    for (int observer = 0; observer < 18; observer++) {
        std::mt19937 rng(500 + (uint32_t)observer);
        for (int round = 0; round < 6; round++) {
            std::string text = VMD_RegisterProgram(rng, 5, observer);
            for (int version = 1; version <= 2; version++) {
                EXPECT_EQ(VMD_CompareText(text.c_str(), {{0, 5, 0}, {0, 1000, 0}, {0, 0x7fa4, 0}, {0, 0x7fa6, 0}}, version), "")
                    << "observer " << observer << " round " << round << " version " << version << ":\n" << text;
            }
        }
    }
}
