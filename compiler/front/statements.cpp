// Statements and control flow. Each statement becomes labels, jumps and expression code as it
// is read. The unconditional jump of break, continue, return and goto waits in pending_jump
// until the next statement begins, so a jump directly followed by another is written once.
#include "statements.h"

#include "compiler.h"

namespace veltacc {

namespace {

void push_loop(Compiler& c, std::uint16_t break_label, std::uint16_t continue_label)
{
    auto& s = c.stmt;
    if (s.loop_depth >= LOOP_DEPTH)
        report_fatal(c, "Too many active loops");
    s.break_labels[s.loop_depth] = break_label;
    s.continue_labels[s.loop_depth] = continue_label;
    ++s.loop_depth;
}

void pop_loop(Compiler& c) { --c.stmt.loop_depth; }

std::uint16_t enclosing_continue(Compiler& c)
{
    auto& s = c.stmt;
    return s.loop_depth > 0 ? s.continue_labels[s.loop_depth - 1] : 0;
}

// label: statement, with the colon directly after the name (with -x: the next token).
void label_definition(Compiler& c)
{
    begin_code(c);
    if (c.extended())
        get_token(c);
    else
        next_char(c);  // the colon
    if (find_label(c)) {
        check_class(c, CLASS_LABEL);
        Symbol& label = c.symbol(c.sym.current);
        if (type_class(label.type) == CLASS_LABEL && !(label.type & TYPE_EXTERN)) {
            report_error_name(c, "Duplicate label");
            gen_label(c, new_label(c));  // the output keeps one definition of each name
            return;
        }
        label.type &= static_cast<std::uint16_t>(~TYPE_EXTERN);
    } else {
        define_symbol(c, CLASS_LABEL, new_label(c));
    }
    gen_label(c, c.symbol(c.sym.current).aux);
}

// if "(" expression ")" statement [else statement]
void if_statement(Compiler& c)
{
    begin_code(c);
    expect_token(c, TOK_LPAREN);
    std::uint16_t end_label = new_label(c);
    cond_jump(c, TOK_RPAREN, false, end_label);
    statement(c, get_token(c));
    if (test_token(c, TOK_ELSE)) {
        std::uint16_t else_end = new_label(c);
        jump_unless_pending(c, else_end);
        gen_label(c, end_label);
        statement(c, get_token(c));
        end_label = else_end;
    }
    flush_pending_jump(c);
    gen_label(c, end_label);
}

// while "(" expression ")" statement
void while_statement(Compiler& c)
{
    begin_code(c);
    std::uint16_t top = new_label(c);
    gen_label(c, top);
    std::uint16_t exit = new_label(c);
    push_loop(c, exit, top);
    expect_token(c, TOK_LPAREN);
    cond_jump(c, TOK_RPAREN, false, exit);
    statement(c, get_token(c));
    jump_unless_pending(c, top);
    gen_label(c, exit);
    pop_loop(c);
}

// do statement while expression ";"  (the parentheses belong to the expression)
void do_statement(Compiler& c)
{
    begin_code(c);
    std::uint16_t top = new_label(c);
    gen_label(c, top);
    std::uint16_t next = new_label(c);
    std::uint16_t exit = new_label(c);
    push_loop(c, exit, next);
    statement(c, get_token(c));
    flush_pending_jump(c);
    gen_label(c, next);
    expect_token(c, TOK_WHILE);
    gen_debug_line(c);
    cond_jump(c, TOK_SEMI, true, top);
    gen_label(c, exit);
    pop_loop(c);
}

// for "(" [init] ";" [condition] ";" [increment] ")" statement
// The increment is placed before the body and jumped around with short jumps.
void for_statement(Compiler& c)
{
    begin_code(c);
    expect_token(c, TOK_LPAREN);
    // -x: a declaration in place of the first expression, as C99 has it, is local to the loop.
    BlockScopeX scope{};
    bool declares = false;
    if (c.extended()) {
        int token = get_token(c);
        declares = token != TOK_SEMI && starts_declaration_x(c, token);
        if (declares) {
            open_block_x(c, scope);
            declaration_x(c, token);
        } else {
            unget_token(c, token);
        }
    }
    if (!declares && !test_token(c, TOK_SEMI))
        expression_statement(c, TOK_SEMI);
    std::uint16_t top = new_label(c);
    std::size_t top_text = gen_backward_label(c, top);
    gen_debug_loop_test(c);
    std::uint16_t exit = new_label(c);
    if (!test_token(c, TOK_SEMI))
        cond_jump(c, TOK_SEMI, false, exit);
    std::uint16_t next = top;
    if (!test_token(c, TOK_RPAREN)) {
        std::uint16_t body = new_label(c);
        std::size_t jump = gen_short_jump_forward(c, body);
        std::uint16_t increment = new_label(c);
        gen_label(c, increment);
        expression_statement(c, TOK_RPAREN);
        gen_short_jump_backward(c, top_text, top, 1);  // the jump to the body may become near
        gen_forward_label(c, jump, body);
        next = increment;
    } else {
        end_output_hold(c.driver);
    }
    push_loop(c, exit, next);
    statement(c, get_token(c));
    jump_unless_pending(c, next);
    gen_label(c, exit);
    pop_loop(c);
    if (declares)
        close_block_scope_x(c, scope);
}

// switch "(" expression ")" statement, then the dispatch table (last case first).
void switch_statement(Compiler& c)
{
    auto& s = c.stmt;
    begin_code(c);
    std::uint16_t outer_switch = s.switch_label;
    bool outer_default = s.default_seen;
    s.default_seen = false;
    std::uint16_t continue_label = enclosing_continue(c);
    std::uint16_t exit = new_label(c);
    s.switch_label = exit;
    push_loop(c, exit, continue_label);
    expect_token(c, TOK_LPAREN);
    std::uint16_t type = expression_statement(c, TOK_RPAREN);
    gen_widen(c, type);
    check_not_void(c, type);
    std::uint16_t table = new_label(c);
    gen_switch(c, table);
    int first_case = s.case_count;
    int body = get_token(c);
    WarnSwitch switch_warnings(c, body);
    statement(c, body);
    jump_unless_pending(c, exit);
    gen_label(c, table);
    while (s.case_count > first_case) {
        s.case_count -= 2;
        gen_data_item(c, KIND_LABEL, s.case_table[s.case_count + 1], true);
        gen_data_item(c, KIND_CONST, s.case_table[s.case_count], true);
    }
    gen_data_item(c, KIND_CONST, 0, true);
    gen_data_item(c, KIND_LABEL, s.switch_label, true);
    gen_data_end(c);
    gen_label(c, exit);
    pop_loop(c);
    s.switch_label = outer_switch;
    s.default_seen = outer_default;
}

// case constant ":"
void case_statement(Compiler& c)
{
    auto& s = c.stmt;
    warn_case_label(c, "case");
    std::uint16_t label = case_label(c);
    if (s.case_count >= (c.extended() ? CASE_WORDS_X : CASE_WORDS))
        report_fatal(c, "Too many active cases");
    std::uint16_t value = 0;
    constant_expression(c, value);
    s.case_table[s.case_count++] = value;
    s.case_table[s.case_count++] = label;
    expect_token(c, TOK_COLON);
}

// -x: the value returned takes the function's result type: a long in DX:AX.
[[gnu::noinline]] void return_value_x(Compiler& c, std::uint16_t type)
{
    const Symbol& f = c.symbol(c.decl.current_function);
    std::uint16_t result = is_function_type(c, f.ctype) ? type_base(c, f.ctype) : 0;
    if (is_long_ctype(result) && !is_long_ctype(c.expr.last.ctype))
        extend_to_long(c, type);
    if (!is_struct_type(c, result) && is_struct_type(c, c.expr.last.array_ctype))
        report_error(c, "Type clash");
    if (is_struct_type(c, result)) {
        // A structure is returned as the address of the function's own copy of it.
        if (!compatible(c, c.expr.last.array_ctype, result))
            report_error(c, "Type clash");
        auto size = static_cast<std::uint16_t>(size_of(c, result));
        auto& d = c.decl;
        if (d.return_buffer == 0) {
            d.return_buffer = new_label(c);
            set_segment(c, SEG_BSS);
            out_char(c, '?');
            out_signed(c, d.return_buffer);
            out_text(c, " DB ");
            out_unsigned(c, size ? size : 1);
            out_text(c, " DUP(?)\n");
            set_segment(c, SEG_CODE);
        }
        gen_lines(c, "MOV SI,AX");
        out_text(c, " MOV DI,OFFSET DGRP:?");
        out_signed(c, d.return_buffer);
        out_char(c, '\n');
        gen_copy_si_di(c, size);
        out_text(c, " MOV AX,OFFSET DGRP:?");
        out_signed(c, d.return_buffer);
        out_char(c, '\n');
    }
}

// return [expression] ";"
void return_statement(Compiler& c)
{
    auto& s = c.stmt;
    begin_code(c);
    if (!test_token(c, TOK_SEMI)) {
        std::uint16_t type = expression_statement(c, TOK_SEMI);
        check_not_void(c, type);
        gen_widen(c, type);
        if (c.extended()) [[unlikely]]
            return_value_x(c, type);
    }
    if (s.return_label == 0)
        s.return_label = new_label(c);
    s.pending_jump = s.return_label;
}

// break ";" | continue ";"
void loop_exit(Compiler& c, const std::uint16_t* labels)
{
    auto& s = c.stmt;
    expect_token(c, TOK_SEMI);
    std::uint16_t target = s.loop_depth > 0 ? labels[s.loop_depth - 1] : 0;
    if (s.loop_depth > 0)
        s.pending_jump = target;
    if (target == 0)
        report_error(c, "No active loop");
}

// goto name ";"
void goto_statement(Compiler& c)
{
    begin_code(c);
    expect_identifier(c);
    if (find_label(c))
        check_class(c, CLASS_LABEL);
    else
        define_symbol(c, CLASS_LABEL | TYPE_EXTERN | TYPE_REFERENCED, new_label(c));
    expect_token(c, TOK_SEMI);
    c.stmt.pending_jump = c.symbol(c.sym.current).aux;
}

// asm string ";" | asm "{" lines up to a line starting with "}"
void asm_statement(Compiler& c)
{
    if (c.decl.fn_state != FN_OUTSIDE)
        begin_code(c);
    FoldingOff folding(c.options(), true);  // the literal goes back to the pool
    if (test_token(c, TOK_STRING)) {
        std::uint16_t offset = c.lex.token_value;
        if (offset < POOL_SIZE)
            gen_line(c, reinterpret_cast<const char*>(c.lex.pool + offset));
        c.lex.pool_used = offset;
        expect_token(c, TOK_SEMI);
        return;
    }
    expect_token(c, TOK_LBRACE);
    for (;;) {
        preprocess_line(c);
        const char* p = c.lex.source_line;
        while (is_blank(*p))
            ++p;
        if (*p == '}') {
            c.lex.input_ptr = p + 1;
            return;
        }
        if (*p != '\0' && *p != ';')
            gen_debug_line(c);
        gen_line(c, c.lex.source_line);
    }
}

// -x: whether the token after the identifier just read is ":". Most often the characters after
// it tell; a line's or a macro body's end, or a comment, ask the lexer for the token.
bool next_is_colon(Compiler& c)
{
    const auto& lex = c.lex;
    if (lex.pushback == 0 && lex.ahead_count == 0) {
        const char* p = lex.input_ptr;
        while (is_blank(*p))
            ++p;
        if (*p != '\0' && *p != '/')
            return *p == ':';
    }
    return peek_token(c) == TOK_COLON;
}

// With -x: a declaration, a block (a scope of its own) or a label; false for anything else.
bool extended_statement(Compiler& c, int token)
{
    if (c.decl.fn_state == FN_OUTSIDE) {
        declaration_x(c, token);
        return true;
    }
    if (token == TOK_IDENT && next_is_colon(c)) {
        gen_debug_statement(c, token);
        label_definition(c);
        return true;
    }
    if (starts_declaration_x(c, token)) {
        declaration_x(c, token);
        return true;
    }
    if (token == TOK_LBRACE) {
        WarnBlock block(c);
        BlockScopeX scope;
        open_block_x(c, scope);
        while ((token = get_token(c)) != TOK_RBRACE)
            statement(c, token);
        close_block_scope_x(c, scope);
        return true;
    }
    return false;
}

}  // namespace

StatementNesting::StatementNesting(Compiler& compiler) : c(compiler)
{
    if (++c.stmt.nesting > STMT_NESTING_LIMIT)
        report_fatal(c, "Nesting too deep");
}

StatementNesting::~StatementNesting() { --c.stmt.nesting; }

std::uint16_t new_label(Compiler& c) { return ++c.stmt.label_counter; }

bool flush_pending_jump(Compiler& c)
{
    auto& s = c.stmt;
    if (s.pending_jump == 0)
        return false;
    gen_jump(c, s.pending_jump, true);
    s.pending_jump = 0;
    return true;
}

void jump_unless_pending(Compiler& c, std::uint16_t label)
{
    if (!flush_pending_jump(c))
        gen_jump(c, label, true);
}

std::uint16_t case_label(Compiler& c)
{
    if (c.stmt.switch_label == 0)
        report_error(c, "No active switch");
    std::uint16_t label = new_label(c);
    gen_label(c, label);
    return label;
}

void cond_jump(Compiler& c, int end_token, bool when_true, std::uint16_t label)
{
    es_reset(c);
    expression_list(c, end_token);
    Operand result = es_pop(c);
    check_not_void(c, result.type);
    if (is_long_ctype(result.ctype)) [[unlikely]] {
        if (result.kind == KIND_CONST)
            result = {KIND_CONST, static_cast<std::uint16_t>(long_bits(result) != 0), 0};
        else
            result = load_long_truth(c, result);
    }
    if (result.kind == KIND_CONST) {
        if (((result.value != 0) != c.expr.not_pending) == when_true)
            gen_jump(c, label, true);
    } else {
        if (result.kind != KIND_ACC)
            load_accumulator(c, result.type, result);
        else if (c.extended())
            truth_only_x(c);
        gen_branch(c, when_true != c.expr.not_pending, label, true);
    }
    c.expr.not_pending = false;
}

void statement(Compiler& c, int token)
{
    // A character that starts no token is reported and dropped here: pushed back, it would
    // take the token after it along, the closing brace of a block say.
    if (token == TOK_UNKNOWN) {
        do {
            report_illegal_character(c);
            token = get_token(c);
        } while (token == TOK_UNKNOWN);
        if (token == TOK_RBRACE) {
            unget_token(c, token);
            return;
        }
    }
    StatementNesting nesting(c);
    flush_pending_jump(c);
    if (c.extended() && extended_statement(c, token))
        return;
    gen_debug_statement(c, token);
    switch (token) {
    case TOK_SEMI:
        begin_code(c);
        return;
    case TOK_LBRACE: {
        WarnBlock block(c);
        while ((token = get_token(c)) != TOK_RBRACE)
            statement(c, token);
        return;
    }
    case TOK_INT:
    case TOK_UNSIGNED:
    case TOK_CHAR:
    case TOK_STATIC:
    case TOK_EXTERN:
    case TOK_REGISTER:
    case TOK_STRUCT:
    case TOK_UNION:
    case TOK_VOID:
        declaration(c, token, 0);
        return;
    case TOK_IDENT:
        if (c.decl.fn_state == FN_OUTSIDE) {
            declaration(c, token, 0);
            return;
        }
        if (peek_char(c) == ':') {
            label_definition(c);
            return;
        }
        break;
    case TOK_IF: if_statement(c); return;
    case TOK_WHILE: while_statement(c); return;
    case TOK_DO: do_statement(c); return;
    case TOK_FOR: for_statement(c); return;
    case TOK_SWITCH: switch_statement(c); return;
    case TOK_CASE: case_statement(c); return;
    case TOK_DEFAULT:
        warn_case_label(c, "default");
        if (c.stmt.switch_label != 0 && c.stmt.default_seen) {
            report_error(c, "Duplicate default");
            case_label(c);
        } else {
            c.stmt.switch_label = case_label(c);
            c.stmt.default_seen = c.stmt.switch_label != 0;
        }
        expect_token(c, TOK_COLON);
        return;
    case TOK_RETURN: return_statement(c); return;
    case TOK_BREAK: loop_exit(c, c.stmt.break_labels); return;
    case TOK_CONTINUE: loop_exit(c, c.stmt.continue_labels); return;
    case TOK_GOTO: goto_statement(c); return;
    case TOK_ASM: asm_statement(c); return;
    default:
        break;
    }
    begin_code(c);
    unget_token(c, token);
    expression_statement(c, TOK_SEMI);
}

}  // namespace veltacc
