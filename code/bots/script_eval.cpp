// script_eval.cpp -- the precompiler's conditional directives (#if, #ifdef,
// #ifndef, #elif, #else, #endif) and its constant evaluation (#eval,
// #evalfloat, $evalint, $evalfloat) over integers or floats.
//
// Expressions are outside input: the evaluator works in fixed pools of 64
// values and 64 operators, checks every operand before it is used, and its
// integer arithmetic wraps instead of trapping.
#include <cmath>

#include "bots/script_local.h"

// The limits count a whole expression, since a slot is not reused once its value or operator has
// been worked off: a 65th number or defined test fails the evaluation. Parentheses and the minus
// sign of a number take no slot.
#define MAX_VALUES 64
#define MAX_OPERATORS 64

// ===========================================================================
// the conditional stack
// ===========================================================================

static void PC_PushIndent(pcSource_t *source, int kind, int skipping) {
    // Records form a stack with the innermost conditional at the head. Each remembers the script
    // it was opened in, so that an #else or #endif in an included script cannot close a
    // conditional of the script around it.
    pcConditional_t *c = (pcConditional_t *)GetClearedMemory(sizeof(pcConditional_t));
    c->kind = kind;
    c->skipping = skipping;
    c->script = source->scriptStack;
    c->next = source->conditionals;
    source->conditionals = c;
    // skipping is 0 or 1 in every call, so skipDepth is the number of open conditionals that skip.
    // An active #if inside a skipped one adds 0 and leaves the count above 0.
    source->skipDepth += skipping;
}

// Closes the top conditional when the innermost script opened it; kind 0 when not.
static void PC_PopIndent(pcSource_t *source, int *kind, int *skipping) {
    *kind = *skipping = 0;
    pcConditional_t *c = source->conditionals;
    // Leaving kind at 0 is how the directives learn that nothing was closed, so the COND_ values
    // must be non-zero.
    if (!c || c->script != source->scriptStack) return;
    *kind = c->kind;
    *skipping = c->skipping;
    source->conditionals = c->next;
    // Takes back exactly what PC_PushIndent added. Changing skipping in a live record without
    // adjusting skipDepth would leave the count wrong for the rest of the source.
    source->skipDepth -= c->skipping;
    FreeMemory(c);
}

// Must run while the script that ends is still on top of scriptStack, because both this loop and
// PC_PopIndent compare against it. The loop test matches the test in PC_PopIndent, so each pass
// removes one record. A missing #endif is a warning, and the conditional is closed all the same.
void PC_CloseScriptConditionals(pcSource_t *source) {
    while (source->conditionals && source->conditionals->script == source->scriptStack) {
        int kind, skipping;
        SourceWarning(source, "missing #endif");
        PC_PopIndent(source, &kind, &skipping);
    }
}

// Drops the records of every script without a message, whichever script opened them, unlike
// PC_CloseScriptConditionals. With no record left the skip count has to be 0 as well.
void PC_FreeConditionals(pcSource_t *source) {
    while (source->conditionals) {
        pcConditional_t *next = source->conditionals->next;
        FreeMemory(source->conditionals);
        source->conditionals = next;
    }
    source->skipDepth = 0;
}

// ===========================================================================
// evaluation
// ===========================================================================

typedef struct {
    // Every value carries an integer and a float side by side, and most operators update both. The
    // caller's integer argument decides which of the two counts in the end.
    int32_t intValue;
    float floatValue;
    int parentheses;
    int prev, next;  // indexes in the pool, -1 for none
} pcValue_t;

// One operator in reading order. parentheses is the nesting depth at which it was read; it
// outranks priority when the evaluator picks what to work off next, so the parentheses themselves
// need not be stored.
typedef struct {
    int op;  // punctuation id
    int priority;
    int parentheses;
    int prev, next;
} pcOperator_t;

// A higher number binds tighter, in the order of C: 2 + 3 * 4 has 14 for the + and 15 for the *,
// so the product comes first. ? and : share one level, which makes the evaluator take them from
// left to right. The 0 is for ids that the token pass rejects before asking.
static int PC_OperatorPriority(int op) {
    switch (op) {
        case P_LOGIC_NOT: case P_BIN_NOT: return 16;
        case P_MUL: case P_DIV: case P_MOD: return 15;
        case P_ADD: case P_SUB: return 14;
        case P_RSHIFT: case P_LSHIFT: return 13;
        case P_LOGIC_GEQ: case P_LOGIC_LEQ: case P_LOGIC_GREATER: case P_LOGIC_LESS: return 12;
        case P_LOGIC_EQ: case P_LOGIC_UNEQ: return 11;
        case P_BIN_AND: return 10;
        case P_BIN_XOR: return 9;
        case P_BIN_OR: return 8;
        case P_LOGIC_AND: return 7;
        case P_LOGIC_OR: return 6;
        case P_QUESTIONMARK: case P_COLON: return 5;
        default: return 0;
    }
}

// Wrapping integer arithmetic: -2147483648 / -1 gives -2147483648 and its
// remainder 0, as the wrap would.
static int32_t PC_Wrap(uint32_t v) { return (int32_t)v; }
// b must not be 0 here or in PC_Mod; the evaluator tests the divisor before it calls either one.
static int32_t PC_Div(int32_t a, int32_t b) { return (a == INT32_MIN && b == -1) ? INT32_MIN : a / b; }
static int32_t PC_Mod(int32_t a, int32_t b) { return (a == INT32_MIN && b == -1) ? 0 : a % b; }

// Doubly linked lists held in fixed pools.
template <class T>
static void PC_Unlink(T *pool, int *first, int i) {
    // Entry i keeps its contents and its slot, and the neighbours are joined around it. The list's
    // last index is not updated, which is fine because it is needed only while tokens are still
    // being appended.
    if (pool[i].prev >= 0) pool[pool[i].prev].next = pool[i].next;
    else *first = pool[i].next;
    if (pool[i].next >= 0) pool[pool[i].next].prev = pool[i].prev;
}

// Works in two passes. The first checks the syntax and sorts the tokens into a list of values and
// a list of operators, both in reading order; the second works off one operator at a time until
// one value is left. Returns 1 with both results set, or 0 with both results 0. The token list
// stays the caller's to free.
static int PC_EvaluateTokens(pcSource_t *source, scriptToken_t *tokens, int32_t *intValue, float *floatValue, int integer) {
    pcValue_t values[MAX_VALUES];
    pcOperator_t operators[MAX_OPERATORS];
    int numValues = 0, numOperators = 0;
    int firstValue = -1, lastValue = -1, firstOperator = -1, lastOperator = -1;
    int parentheses = 0;
    // lastWasValue tells whether an operand or an operator may come next, and it is what separates
    // a minus sign from a subtraction. negative is set between a minus sign and the number it
    // belongs to.
    bool lastWasValue = false, negative = false;

    *intValue = 0;
    *floatValue = 0;

// Returns from the function it is used in, so no case that ends in it falls through to the next
// one. Inside the addValue lambda it would leave just the lambda, which is why that one answers
// false and its callers raise the error.
#define EVAL_ERROR(...)                    \
    do {                                   \
        SourceError(source, __VA_ARGS__); \
        return 0;                          \
    } while (0)

    auto addValue = [&](int32_t iv, float fv) -> bool {
        if (numValues >= MAX_VALUES) return false;
        pcValue_t *v = &values[numValues];
        v->intValue = iv;
        v->floatValue = fv;
        v->parentheses = parentheses;
        v->prev = lastValue;
        v->next = -1;
        if (lastValue >= 0) values[lastValue].next = numValues;
        else firstValue = numValues;
        lastValue = numValues++;
        return true;
    };

    // The defined case moves t itself and leaves it on the last token it used, so the step of the
    // loop always goes on to the first unread token.
    for (scriptToken_t *t = tokens; t; t = t->next) {
        switch (t->type) {
            case TOKEN_NAME: {
                if (lastWasValue || negative) EVAL_ERROR("syntax error in #if/#elif");
                // PC_GatherName has already expanded the other names, so defined is the one name
                // expected at this point; the name it tests is consumed below.
                if (strcmp(t->text, "defined")) EVAL_ERROR("undefined name %s in #if/#elif", t->text);
                t = t->next;
                bool brace = false;
                if (t && !strcmp(t->text, "(")) {
                    brace = true;
                    t = t->next;
                }
                if (!t || t->type != TOKEN_NAME) EVAL_ERROR("defined without name in #if/#elif");
                // The test becomes a plain 1 or 0 in both number forms, so it can be combined with
                // other operators like any number.
                int isDefined = PC_FindHashedDefine(source->defineHash, t->text) ? 1 : 0;
                if (!addValue(isDefined, (float)isDefined)) EVAL_ERROR("out of value space");
                if (brace) {
                    t = t->next;
                    if (!t || strcmp(t->text, ")")) EVAL_ERROR("defined without ) in #if/#elif");
                }
                lastWasValue = true;
                break;
            }
            case TOKEN_NUMBER: {
                if (lastWasValue) EVAL_ERROR("syntax error in #if/#elif");
                // Negates in unsigned arithmetic, which also covers the lowest integer: 2147483648
                // negated is again 2147483648 as unsigned, and PC_Wrap turns that into
                // -2147483648.
                uint32_t iv = negative ? 0u - t->intValue : t->intValue;
                float fv = negative ? -t->floatValue : t->floatValue;
                if (!addValue(PC_Wrap(iv), fv)) EVAL_ERROR("out of value space");
                lastWasValue = true;
                negative = false;
                break;
            }
            case TOKEN_PUNCTUATION: {
                // A minus sign must be followed directly by a number, so -(2) and -!1 are errors,
                // while 0 - (2) is accepted.
                if (negative) EVAL_ERROR("misplaced minus sign in #if/#elif");
                int op = t->subtype;
                if (op == P_PARENTHESESOPEN) {
                    parentheses++;
                    break;
                }
                if (op == P_PARENTHESESCLOSE) {
                    // Checked at each ")" and not just at the end, since ") 1 (" would otherwise
                    // balance out to 0.
                    if (--parentheses < 0) EVAL_ERROR("too many ) in #if/#elsif");
                    break;
                }
                // These operators change the integer half alone, so in a float evaluation they
                // would leave the result as if they were not there.
                if (!integer && (op == P_BIN_NOT || op == P_MOD || op == P_RSHIFT || op == P_LSHIFT || op == P_BIN_AND ||
                                 op == P_BIN_OR || op == P_BIN_XOR)) {
                    EVAL_ERROR("illigal operator %s on floating point operands", t->text);
                }
                switch (op) {
                    case P_LOGIC_NOT:
                    case P_BIN_NOT:
                        if (lastWasValue) EVAL_ERROR("! or ~ after value in #if/#elif");
                        break;
                    case P_INC:
                    case P_DEC: EVAL_ERROR("++ or -- used in #if/#elif");
                    case P_SUB:
                        // Where an operand is due, the minus is a sign. In 3 - -2 the first minus
                        // follows a value and becomes an operator, the second sets negative, and
                        // the result is 5.
                        if (!lastWasValue) {
                            negative = true;
                            // Goes to the next token of the for loop and so skips the code below
                            // that would store the minus as an operator.
                            continue;
                        }
                        break;
                    case P_MUL: case P_DIV: case P_MOD: case P_ADD: case P_LOGIC_AND: case P_LOGIC_OR:
                    case P_LOGIC_GEQ: case P_LOGIC_LEQ: case P_LOGIC_EQ: case P_LOGIC_UNEQ: case P_LOGIC_GREATER:
                    case P_LOGIC_LESS: case P_RSHIFT: case P_LSHIFT: case P_BIN_AND: case P_BIN_OR: case P_BIN_XOR:
                    case P_COLON: case P_QUESTIONMARK:
                        if (!lastWasValue) EVAL_ERROR("operator %s after operator in #if/#elif", t->text);
                        break;
                    default: EVAL_ERROR("invalid operator %s in #if/#elif", t->text);
                }
                if (numOperators >= MAX_OPERATORS) EVAL_ERROR("out of operator space");
                pcOperator_t *o = &operators[numOperators];
                o->op = op;
                o->priority = PC_OperatorPriority(op);
                o->parentheses = parentheses;
                o->prev = lastOperator;
                o->next = -1;
                if (lastOperator >= 0) operators[lastOperator].next = numOperators;
                else firstOperator = numOperators;
                lastOperator = numOperators++;
                lastWasValue = false;
                break;
            }
            default: EVAL_ERROR("unknown %s in #if/#elif", t->text);
        }
    }
    // Also catches an expression without any token, such as $evalint(), because lastWasValue
    // starts out false.
    if (!lastWasValue) EVAL_ERROR("trailing operator in #if/#elif");
    if (parentheses) EVAL_ERROR("too many ( in #if/#elif");

    // Carries the condition from a ? to its :, which are worked off as two separate operators.
    bool questPending = false;
    int32_t questInt = 0;
    float questFloat = 0;
    // Each pass removes one operator, and every operator but ! and ~ removes one value too. The
    // token pass made sure there is one value more than there are such operators, so a single
    // value remains.
    while (firstOperator >= 0) {
        int v = firstValue, o = firstOperator;
        // Finds the first operator that its right neighbour does not outrank, by depth first and
        // then by priority. In 1 + 2 * 3 the + gives way to the *, giving 1 + 6; in (1 + 2) * 3
        // the + is deeper and goes first, giving 9. Equal priority stops at the left one, so 7 - 2
        // - 1 is 4.
        for (; operators[o].next >= 0; o = operators[o].next) {
            const pcOperator_t *cur = &operators[o], *next = &operators[cur->next];
            if (cur->parentheses > next->parentheses) break;
            if (cur->parentheses == next->parentheses && cur->priority >= next->priority) break;
            // Keeps v on the left operand of operator o. A two-sided operator has one value before
            // it, so passing it moves on by one; ! and ~ stand before their operand, so passing
            // them does not. In 1 + !0 passing the + moves v to the 0.
            if (cur->op != P_LOGIC_NOT && cur->op != P_BIN_NOT) v = values[v].next;
            if (v < 0) EVAL_ERROR("mising values in #if/#elif");
        }
        int op = operators[o].op;
        bool unary = op == P_LOGIC_NOT || op == P_BIN_NOT;
        pcValue_t *v1 = &values[v];
        // The right operand is simply the next value in the list, as everything that binds tighter
        // has already been reduced to one value.
        pcValue_t *v2 = values[v].next >= 0 ? &values[values[v].next] : nullptr;
        if (!unary && !v2) EVAL_ERROR("mising values in #if/#elif");
        switch (op) {
            case P_LOGIC_NOT:
                v1->intValue = !v1->intValue;
                v1->floatValue = !v1->floatValue;
                break;
            case P_BIN_NOT: v1->intValue = ~v1->intValue; break;
            case P_MUL:
                v1->intValue = PC_Wrap((uint32_t)v1->intValue * (uint32_t)v2->intValue);
                v1->floatValue *= v2->floatValue;
                break;
            case P_DIV:
                if (!v2->intValue || !v2->floatValue) EVAL_ERROR("divide by zero in #if/#elif");
                v1->intValue = PC_Div(v1->intValue, v2->intValue);
                v1->floatValue /= v2->floatValue;
                break;
            case P_MOD:
                // Tests the integer half alone, because % is refused in float evaluations.
                if (!v2->intValue) EVAL_ERROR("divide by zero in #if/#elif");
                v1->intValue = PC_Mod(v1->intValue, v2->intValue);
                break;
            case P_ADD:
                v1->intValue = PC_Wrap((uint32_t)v1->intValue + (uint32_t)v2->intValue);
                v1->floatValue += v2->floatValue;
                break;
            case P_SUB:
                v1->intValue = PC_Wrap((uint32_t)v1->intValue - (uint32_t)v2->intValue);
                v1->floatValue -= v2->floatValue;
                break;
            // Both sides have been computed by now, so nothing is cut short: 0 && 1 / 0 still
            // fails with the division error. The same goes for the branch that a ?: does not
            // choose.
            case P_LOGIC_AND:
                v1->intValue = v1->intValue && v2->intValue;
                v1->floatValue = v1->floatValue && v2->floatValue;
                break;
            case P_LOGIC_OR:
                v1->intValue = v1->intValue || v2->intValue;
                v1->floatValue = v1->floatValue || v2->floatValue;
                break;
            case P_LOGIC_GEQ:
                v1->intValue = v1->intValue >= v2->intValue;
                v1->floatValue = v1->floatValue >= v2->floatValue;
                break;
            case P_LOGIC_LEQ:
                v1->intValue = v1->intValue <= v2->intValue;
                v1->floatValue = v1->floatValue <= v2->floatValue;
                break;
            case P_LOGIC_EQ:
                v1->intValue = v1->intValue == v2->intValue;
                v1->floatValue = v1->floatValue == v2->floatValue;
                break;
            case P_LOGIC_UNEQ:
                v1->intValue = v1->intValue != v2->intValue;
                v1->floatValue = v1->floatValue != v2->floatValue;
                break;
            case P_LOGIC_GREATER:
                v1->intValue = v1->intValue > v2->intValue;
                v1->floatValue = v1->floatValue > v2->floatValue;
                break;
            case P_LOGIC_LESS:
                v1->intValue = v1->intValue < v2->intValue;
                v1->floatValue = v1->floatValue < v2->floatValue;
                break;
            // A shift of a 32-bit value by 32 or more is undefined in C++, so the count is taken
            // modulo 32: 1 << 33 gives 2. The left shift is done unsigned so that bits may run
            // into the sign.
            case P_RSHIFT: v1->intValue >>= (v2->intValue & 31); break;
            case P_LSHIFT: v1->intValue = PC_Wrap((uint32_t)v1->intValue << (v2->intValue & 31)); break;
            case P_BIN_AND: v1->intValue &= v2->intValue; break;
            case P_BIN_OR: v1->intValue |= v2->intValue; break;
            case P_BIN_XOR: v1->intValue ^= v2->intValue; break;
            // The values on both sides are the two branches, and the left slot takes the result.
            // In 0 ? 2 : 3 the saved condition is 0, so the 3 is copied over the 2 before the
            // right slot is unlinked.
            case P_COLON:
                if (!questPending) EVAL_ERROR(": without ? in #if/#elif");
                if (integer) {
                    if (!questInt) v1->intValue = v2->intValue;
                } else {
                    if (!questFloat) v1->floatValue = v2->floatValue;
                }
                questPending = false;
                break;
            // Saves the condition for the : to come. There is one place for it, so a second ?
            // worked off before the first one's : is an error.
            case P_QUESTIONMARK:
                if (questPending) EVAL_ERROR("? after ? in #if/#elif");
                questInt = v1->intValue;
                questFloat = v1->floatValue;
                questPending = true;
                break;
        }
        // The ? drops its left value, which leaves the two branches side by side for the :. The
        // other two-sided operators have put their result in the left slot and drop the right one.
        if (op == P_QUESTIONMARK) PC_Unlink(values, &firstValue, v);  // the condition
        else if (!unary) PC_Unlink(values, &firstValue, values[v].next);
        PC_Unlink(operators, &firstOperator, o);
    }
#undef EVAL_ERROR
    if (firstValue < 0) return 0;
    *intValue = values[firstValue].intValue;
    *floatValue = values[firstValue].floatValue;
    return 1;
}

// One name of an expression: "defined" and the name after it are kept,
// other names must be defines and are expanded in place.
static int PC_GatherName(pcSource_t *source, scriptToken_t *token, bool *defined, scriptToken_t **first, scriptToken_t **last) {
    // defined flips on at the word defined and off at the name after it. That name has to stay as
    // it is, since expanding it would lose the very name to be looked up. A "(" in between is
    // punctuation, does not come through here and leaves the flag alone.
    if (*defined || !strcmp(token->text, "defined")) {
        *defined = !*defined;
        scriptToken_t *t = PC_CopyToken(token);
        if (*last) (*last)->next = t;
        else *first = t;
        *last = t;
        return 1;
    }
    pcDefine_t *define = PC_FindHashedDefine(source->defineHash, token->text);
    if (!define) {
        SourceError(source, "can't evaluate %s, not defined", token->text);
        return 0;
    }
    int empty;
    // Nothing is appended to the list here. The gathering loop goes on reading and meets the
    // tokens of the expansion, so names within it come back to this function in turn.
    if (!PC_ExpandDefineIntoSource(source, token, define, &empty)) return 0;
    return !empty;  // nothing to evaluate: fails without a message
}

// Gathers tokens of an expression; a line (lineMode) or up to the ")" that
// closes a leading "(".
static int PC_GatherExpression(pcSource_t *source, scriptToken_t *token, bool lineMode, int32_t *intValue, float *floatValue, int integer) {
    scriptToken_t *first = nullptr, *last = nullptr;
    bool defined = false;
    // Starts at 1 for the "(" that PC_DollarEvaluate has already read. In line mode the count is
    // not used and the end of the line ends the expression.
    int parentheses = 1, ok = 1;
    do {
        if (token->type == TOKEN_NAME) {
            if (!PC_GatherName(source, token, &defined, &first, &last)) {
                ok = 0;
                break;
            }
            // In a do loop this jumps to the condition, which reads the next token, so the name is
            // not appended a second time below.
            continue;
        }
        if (token->type != TOKEN_NUMBER && token->type != TOKEN_PUNCTUATION) {
            SourceError(source, "can't evaluate %s", token->text);
            ok = 0;
            break;
        }
        if (!lineMode) {
            // The ")" that brings the count to 0 ends the expression and is not copied. For
            // $evalint(2 * (3 + 1)) the list is 2 * (3 + 1), balanced as the evaluator demands.
            if (!strcmp(token->text, "(")) parentheses++;
            else if (!strcmp(token->text, ")") && --parentheses <= 0) break;
        }
        // A copy is needed because the next read overwrites the caller's token.
        scriptToken_t *t = PC_CopyToken(token);
        if (last) last->next = t;
        else first = t;
        last = t;
    } while (lineMode ? PC_ReadLine(source, token) : PC_ReadSourceToken(source, token));
    if (ok) ok = PC_EvaluateTokens(source, first, intValue, floatValue, integer);
    // Reached on failure too, since errors leave the loop by break and not by return; a return
    // inside the loop would leak the tokens gathered so far.
    PC_FreeTokenList(first);
    return ok;
}

// Evaluates the rest of the current line, for #if, #elif and the #eval directives. The first token
// is read here because PC_GatherExpression expects one in hand, and that lets an empty line have
// its own message.
int PC_Evaluate(pcSource_t *source, int32_t *intValue, float *floatValue, int integer) {
    scriptToken_t token;
    *intValue = 0;
    *floatValue = 0;
    if (!PC_ReadLine(source, &token)) {
        SourceError(source, "no value after #if/#elif");
        return 0;
    }
    return PC_GatherExpression(source, &token, true, intValue, floatValue, integer);
}

// Evaluates a bracketed expression, which may be followed by more text on its line. The "(" must
// be consumed here, as PC_GatherExpression already counts it as open.
int PC_DollarEvaluate(pcSource_t *source, int32_t *intValue, float *floatValue, int integer) {
    scriptToken_t token;
    *intValue = 0;
    *floatValue = 0;
    if (!PC_ReadSourceToken(source, &token) || strcmp(token.text, "(")) {
        SourceError(source, "no leading ( after $evalint/$evalfloat");
        return 0;
    }
    if (!PC_ReadSourceToken(source, &token)) {
        SourceError(source, "nothing to evaluate");
        return 0;
    }
    return PC_GatherExpression(source, &token, false, intValue, floatValue, integer);
}

// ===========================================================================
// directives
// ===========================================================================

static int PC_Directive_ifdefOrIfndef(pcSource_t *source, int kind) {
    scriptToken_t token;
    // Both calls do the same and differ in their messages. If no name can be read, no conditional
    // is opened.
    int read = kind == COND_IFDEF ? PC_ReadDirectiveName(source, &token, "#ifdef without name", "expected name after #ifdef, found %s")
                                  : PC_ReadDirectiveName(source, &token, "#ifndef without name", "expected name after #ifndef, found %s");
    if (!read) return 0;
    bool isDefined = PC_FindHashedDefine(source->defineHash, token.text) != nullptr;
    // The two directives are opposites: #ifdef skips when the name is unknown, #ifndef when it is
    // known.
    PC_PushIndent(source, kind, kind == COND_IFDEF ? !isDefined : isDefined);
    return 1;
}

int PC_Directive_ifdef(pcSource_t *source) { return PC_Directive_ifdefOrIfndef(source, COND_IFDEF); }
int PC_Directive_ifndef(pcSource_t *source) { return PC_Directive_ifdefOrIfndef(source, COND_IFNDEF); }

int PC_Directive_if(pcSource_t *source) {
    int32_t value;
    float unused;
    if (!PC_Evaluate(source, &value, &unused, qtrue)) return 0;
    // Any non-zero value keeps the branch, negative ones included. The push comes after the
    // evaluation, so a failed #if leaves no conditional open.
    PC_PushIndent(source, COND_IF, value == 0);
    return 1;
}

int PC_Directive_elif(pcSource_t *source) {
    int kind, skipping;
    // The old record is closed and a new one pushed in its place, so a chain stays one level deep
    // and needs a single #endif.
    PC_PopIndent(source, &kind, &skipping);
    // Kind 0 means that this script has no open conditional. After an #else no further condition
    // is accepted.
    if (!kind || kind == COND_ELSE) {
        SourceError(source, "misplaced #elif");
        return 0;
    }
    int32_t value;
    float unused;
    if (!PC_Evaluate(source, &value, &unused, qtrue)) return 0;
    PC_PushIndent(source, COND_ELIF, value == 0);
    return 1;
}

int PC_Directive_else(pcSource_t *source) {
    int kind, skipping;
    PC_PopIndent(source, &kind, &skipping);
    if (!kind) {
        SourceError(source, "misplaced #else");
        return 0;
    }
    if (kind == COND_ELSE) {
        SourceError(source, "#else after #else");
        return 0;
    }
    // Turns round the skipping of the record just closed: after #if 0 that was 1, so the #else
    // part gets 0 and is kept. Recording COND_ELSE is what lets a second #else or a later #elif be
    // refused.
    PC_PushIndent(source, COND_ELSE, !skipping);
    return 1;
}

int PC_Directive_endif(pcSource_t *source) {
    int kind, skipping;
    // The pop does the whole job, including the correction of skipDepth; kind is needed just to
    // notice an #endif without a conditional.
    PC_PopIndent(source, &kind, &skipping);
    if (!kind) {
        SourceError(source, "misplaced #endif");
        return 0;
    }
    return 1;
}

// The result as tokens pushed back: the magnitude, with a "-" read first
// when the value is negative.
static void PC_PushEvalResult(pcSource_t *source, int32_t intValue, float floatValue, int integer) {
    scriptToken_t token;
    memset(&token, 0, sizeof(token));
    const script_t *script = source->scriptStack;
    // The tokens get the current position of the script, with an empty stretch of white space
    // before them, as they were not read from its text.
    token.line = script->line;
    token.whiteSpaceStart = token.whiteSpaceEnd = script->cursor;
    token.type = TOKEN_NUMBER;
    bool negative;
    if (integer) {
        long magnitude = labs((long)intValue);  // 64-bit: -2147483648 has a magnitude too
        negative = intValue < 0;
        Com_sprintf(token.text, sizeof(token.text), "%ld", magnitude);
        token.subtype = NUMBER_DECIMAL | NUMBER_INTEGER | NUMBER_LONG;
        token.intValue = (uint32_t)magnitude;
        token.floatValue = (float)magnitude;
    } else {
        float magnitude = std::fabs(floatValue);
        negative = floatValue < 0;
        // The text is rounded to two decimals while floatValue keeps the full result: 2.0 / 3.0
        // has the text 0.67, but a reader of floatValue gets 0.6667 and more.
        Com_sprintf(token.text, sizeof(token.text), "%1.2f", magnitude);
        token.subtype = NUMBER_DECIMAL | NUMBER_FLOAT | NUMBER_LONG;
        token.floatValue = magnitude;
        token.intValue = (uint32_t)Y_FloatToInt(magnitude);
    }
    // Tokens pushed back are read in reverse order, so the number goes first and its sign second.
    // For -4 the source then yields "-" and "4", the same two tokens a written -4 has in an
    // expression.
    PC_UnreadSourceToken(source, &token);
    if (negative) {
        Y_strncpyz(token.text, "-", sizeof(token.text));
        token.type = TOKEN_PUNCTUATION;
        token.subtype = P_SUB;
        token.intValue = 0;
        token.floatValue = 0;
        PC_UnreadSourceToken(source, &token);
    }
}

// Shared by the four eval directives: integer selects the kind of result, dollar whether the
// expression is bracketed or fills the line. $evalint(2 * 3 - 10) leaves "-" and "4" to be read
// next. On failure nothing is pushed back.
static int PC_EvalDirective(pcSource_t *source, int integer, bool dollar) {
    int32_t intValue;
    float floatValue;
    int ok = dollar ? PC_DollarEvaluate(source, &intValue, &floatValue, integer) : PC_Evaluate(source, &intValue, &floatValue, integer);
    if (!ok) return 0;
    PC_PushEvalResult(source, intValue, floatValue, integer);
    return 1;
}

int PC_Directive_eval(pcSource_t *source) { return PC_EvalDirective(source, qtrue, false); }
int PC_Directive_evalfloat(pcSource_t *source) { return PC_EvalDirective(source, qfalse, false); }
int PC_DollarDirective_evalint(pcSource_t *source) { return PC_EvalDirective(source, qtrue, true); }
int PC_DollarDirective_evalfloat(pcSource_t *source) { return PC_EvalDirective(source, qfalse, true); }
