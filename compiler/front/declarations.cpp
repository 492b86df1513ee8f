// Declarations and initialisers: objects, structures and unions, parameters in both styles,
// frames and static locals, and the translation of a function from prologue to final checks.
#include "declarations.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "compiler.h"

namespace veltacc {

namespace {

constexpr std::uint16_t pointer_to(std::uint16_t type)
{
    return static_cast<std::uint16_t>((type & ~TYPE_PTR_MASK) | ((type + 1) & TYPE_PTR_MASK));
}

// "message: name" for the name being declared, a member's or tag's without its mark.
void report_declared_name(Compiler& c, const char* message, const char* name)
{
    char text[NAME_SIZE];
    std::memcpy(text, name, NAME_SIZE);
    text[0] = static_cast<char>(text[0] & 0x7F);
    report_error_text(c, message, text);
}

void append_param_name(Compiler& c)
{
    auto& d = c.decl;
    if (d.param_count >= PARAM_COUNT)
        report_fatal(c, "Too many parameters");
    std::memcpy(d.param_names[d.param_count++], c.lex.ident_buffer, NAME_SIZE);
}

// Reads the items after "=" for the new symbol (the current symbol) and writes its data.
// object_size: in: the object's size in bytes, an open first dimension counted as 1 (so the
// size of one element of that dimension); out: the final size once the items fixed it.
void initialiser(Compiler& c, std::uint16_t type, std::uint16_t struct_size, int list,
                 std::uint16_t& object_size)
{
    int symbol = c.sym.current;
    if (c.decl.fn_state != FN_OUTSIDE && !(type & TYPE_STATIC))
        report_error(c, "Illegal initialization");
    // Its characters may be given back to the literal pool.
    FoldingOff folding(c.options(), pointer_depth(type) == 0);
    bool structure = struct_size != 0 && pointer_depth(type) == 0;
    bool bytes = is_byte_type(type);
    bool braced = test_token(c, TOK_LBRACE);
    unsigned count = 0;
    bool begun = false;
    do {
        if (structure) {
            if (test_token(c, TOK_CHAR)) {
                gen_comment(c, nullptr);
                bytes = true;
            } else if (test_token(c, TOK_INT)) {
                gen_comment(c, nullptr);
                bytes = false;
            }
        }
        if (!begun) {
            gen_data_begin(c, symbol);
            begun = true;
        }
        int kind;
        std::uint16_t value = 0;
        if (test_token(c, TOK_AMP)) {
            expect_identifier(c);
            if (!find_symbol(c))
                report_error_name(c, "Undefined");
            kind = KIND_SYMBOL;
            value = static_cast<std::uint16_t>(c.sym.current);
        } else {
            kind = constant_expression(c, value);
        }
        if (kind == KIND_STRING && bytes) {
            // The characters themselves, NUL included; the literal goes back to the pool.
            // Folding is off, so the literal is the last one in the pool (it may hold NULs).
            for (unsigned i = value; i < c.lex.pool_used && i < POOL_SIZE; ++i) {
                gen_data_item(c, KIND_CONST, c.lex.pool[i], false);
                ++count;
            }
            c.lex.pool_used = value;
        } else {
            gen_data_item(c, kind, value, !bytes);
            count += bytes ? 1 : 2;
        }
    } while (braced && test_token(c, TOK_COMMA));
    if (braced)
        expect_token(c, TOK_RBRACE);

    // An open first dimension takes as many whole elements as the items fill.
    auto& dims = c.sym.dims;
    int open_list = list;
    const Symbol& v = c.symbol(symbol);
    if ((v.type & TYPE_ARRAY) && v.aux < DIM_TABLE_SIZE - 1)
        open_list = v.aux;
    if ((type & TYPE_ARRAY) && open_list < DIM_TABLE_SIZE - 1 && dims[open_list] > 0 &&
        dims[open_list + 1] == 0 && object_size != 0) {
        unsigned elements = (count + object_size - 1) / object_size;
        dims[open_list + 1] = static_cast<std::uint16_t>(elements);
        object_size = static_cast<std::uint16_t>(object_size * elements);
    }
    if (count > object_size)
        report_error(c, "Too many initializers");
    if (!bytes && (object_size & 1)) {
        gen_comment(c, nullptr);
        bytes = true;
    }
    while (count < object_size) {
        gen_data_item(c, KIND_CONST, 0, !bytes);
        count += bytes ? 1 : 2;
    }
    gen_data_end(c);
}

// Up to and with the closing parenthesis; a semicolon or brace ends the search unread.
void skip_parameter_list(Compiler& c)
{
    for (;;) {
        int token = get_token(c);
        if (token == TOK_RPAREN)
            return;
        if (token == TOK_SEMI || token == TOK_LBRACE || token == TOK_RBRACE) {
            unget_token(c, token);
            return;
        }
    }
}

}  // namespace

void declaration(Compiler& c, int token, std::uint16_t type)
{
    auto& d = c.decl;
    bool outer_union = d.union_mode;
    DebugStructScope debug_scope(c);
    std::uint16_t struct_size = 0;
    for (;;) {
        type = parse_type_specifiers(c, token, type);
        bool structure = false;
        if (test_token(c, TOK_STRUCT)) {
            d.union_mode = false;
            structure = true;
        } else if (test_token(c, TOK_UNION)) {
            d.union_mode = true;
            structure = true;
        }
        if (structure) {
            std::uint16_t frame = d.frame_size;
            if (test_token(c, TOK_LBRACE)) {
                struct_size = struct_body(c);
                c.dbg.declaring_struct = c.dbg.closed_struct;
            } else {
                // Tags share the members' name space; a tag is defined at its first use.
                expect_identifier(c);
                mark_member_name(c);
                if (find_symbol(c)) {
                    check_class(c, CLASS_TAG);
                    struct_size = c.symbol(c.sym.current).aux;
                    c.dbg.declaring_struct = c.dbg.struct_of[c.sym.current];
                } else {
                    define_symbol(c, CLASS_TAG | TYPE_CHAR | TYPE_REFERENCED, 0);
                    int tag = c.sym.current;
                    debug_tag_opens(c, tag);
                    expect_token(c, TOK_LBRACE);
                    struct_size = struct_body(c);
                    c.symbol(tag).aux = struct_size;
                    c.dbg.struct_of[tag] = c.dbg.declaring_struct = c.dbg.closed_struct;
                }
            }
            d.frame_size = frame;
            d.union_mode = outer_union;
            type |= TYPE_CHAR;
            if (test_token(c, TOK_SEMI))
                return;
            while (test_token(c, TOK_STAR))
                type = pointer_to(type);
        }

        expect_identifier(c);
        if (type_class(type) == CLASS_MEMBER)
            mark_member_name(c);
        if (test_token(c, TOK_LPAREN)) {
            function_definition(c, type);
        } else if (d.fn_state == FN_PARAMS) {
            append_param_name(c);
            declare_variable(c, type, struct_size);
            return;  // the parameter list reads the commas
        } else {
            check_not_void(c, type);
            declare_variable(c, type, struct_size);
        }

        if (!test_token(c, TOK_COMMA)) {
            test_token(c, TOK_SEMI);  // a missing semicolon is not reported
            return;
        }
        type &= static_cast<std::uint16_t>(~(TYPE_PTR_MASK | TYPE_ARRAY));
        token = get_token(c);
    }
}

std::uint16_t struct_body(Compiler& c)
{
    StatementNesting nesting(c);
    auto& d = c.decl;
    std::uint16_t outer_offset = d.member_offset;
    d.member_offset = 0;
    std::uint16_t size = 0;
    debug_struct_open(c);
    int token;
    while ((token = get_token(c)) != TOK_RBRACE) {
        if (token == TOK_UNKNOWN) {  // pushed back, it would take the brace along
            report_illegal_character(c);
            continue;
        }
        declaration(c, token, CLASS_MEMBER | TYPE_REFERENCED);
        if (d.member_offset > size)
            size = d.member_offset;
    }
    d.member_offset = outer_offset;
    debug_struct_close(c, size);
    return size;
}

void declare_variable(Compiler& c, std::uint16_t type, std::uint16_t struct_size)
{
    auto& d = c.decl;
    auto& t = c.sym;
    if (d.fn_state == FN_CODE)
        report_error(c, "Declaration must preceed code");
    std::uint16_t size = is_byte_type(type) && !(type & TYPE_ARGUMENT) ? 1 : 2;

    // Dimensions: collected first, entered into the table once the list is known to fit.
    char name[NAME_SIZE];
    std::memcpy(name, c.lex.ident_buffer, NAME_SIZE);
    const int list = t.dim_next;
    std::uint16_t sizes[DIM_TABLE_SIZE];
    int count = 0;
    // The object's size in whole numbers, which a 16-bit product would wrap.
    std::int64_t exact_size = size;
    bool bad_dimension = false;
    auto add_dimension = [&](std::uint16_t dimension) {
        if (count < DIM_TABLE_SIZE)
            sizes[count] = dimension;
        ++count;
    };
    while (test_token(c, TOK_LBRACKET)) {
        if (test_token(c, TOK_RBRACKET)) {
            if (count != 0)
                report_error(c, "Illegal null dimension");
            add_dimension(0);
            continue;
        }
        std::uint16_t dimension = 0;
        std::int32_t exact = 0;
        if (constant_expression(c, dimension, &exact) != KIND_CONST) {
            report_error(c, "Numeric constant required");
        } else if (exact <= 0) {
            report_declared_name(c, "Dimension of 0 or less", name);
            bad_dimension = true;
        } else {
            exact_size = std::min<std::int64_t>(exact_size * exact, INT32_MAX);
        }
        size = static_cast<std::uint16_t>(unsigned{size} * dimension);
        add_dimension(dimension);
        expect_token(c, TOK_RBRACKET);
    }
    std::memcpy(c.lex.ident_buffer, name, NAME_SIZE);
    if (struct_size != 0 && pointer_depth(type) == 0) {
        add_dimension(struct_size);  // a structure object is a byte array
        size = static_cast<std::uint16_t>(unsigned{size} * struct_size);
        exact_size *= struct_size;
    }
    // A parameter is a pointer, whatever its dimensions say.
    if (!bad_dimension && exact_size > 0xFFFF && !(type & TYPE_ARGUMENT))
        report_declared_name(c, "Object over 65535 bytes", name);
    if (count != 0) {
        type |= TYPE_ARRAY;
        if (list + count + 1 > DIM_TABLE_SIZE)
            report_fatal(c, "Dimension table exhausted");
        t.dims[list] = static_cast<std::uint16_t>(count);
        for (int k = 0; k < count; ++k)
            t.dims[list + 1 + k] = sizes[k];
        t.dim_next = list + count + 1;
    }

    bool initialised = test_token(c, TOK_ASSIGN);
    if (initialised)
        type |= TYPE_INITIALISED;
    if (d.union_mode)
        d.member_offset = 0;
    define_symbol(c, type, static_cast<std::uint16_t>(list));
    c.warn.structure[c.sym.current] = struct_size;
    debug_declared(c);
    std::uint16_t member_size = symbol_size(c, c.sym.current);
    if (type_class(type) == CLASS_MEMBER && unsigned{d.member_offset} + member_size > 0xFFFF)
        report_declared_name(c, "Structure over 65535 bytes", name);
    d.member_offset = static_cast<std::uint16_t>(d.member_offset + member_size);
    if (initialised)
        initialiser(c, type, struct_size, list, size);
    if (!(type & (TYPE_STATIC | TYPE_EXTERN)))
        d.frame_size = static_cast<std::uint16_t>(d.frame_size + ((type & TYPE_ARGUMENT) ? 2 : size));
}

void function_definition(Compiler& c, std::uint16_t type)
{
    auto& d = c.decl;
    auto& t = c.sym;
    auto& s = c.stmt;
    if (d.fn_state != FN_OUTSIDE) {
        report_error(c, "Illegal nested function");
        return;
    }
    d.param_count = 0;
    define_symbol(c, type | CLASS_FUNCTION, 0);
    d.current_function = t.current;
    t.first_local = SYMBOL_COUNT;
    const int outer_dim_next = t.dim_next;
    d.fn_state = FN_PARAMS;

    if (!test_token(c, TOK_RPAREN)) {
        do {
            if (!parameter_declaration(c)) {
                expect_identifier(c);  // an old-style name
                append_param_name(c);
            }
        } while (test_token(c, TOK_COMMA));
        if (!test_token(c, TOK_RPAREN)) {
            // A list that went wrong (an ellipsis, say) is given up at its end, so that the
            // declarations after it are read as written.
            report_error_text(c, "Expected", token_text(TOK_RPAREN));
            skip_parameter_list(c);
        }
    }

    int next = get_token(c);
    unget_token(c, next);
    // After a successful redeclaration the entry's word is the new one; after a failed one the
    // entry keeps its old word, and the text that follows is still this definition.
    bool declared_only = (type & TYPE_EXTERN) != 0;
    if (next == TOK_SEMI || next == TOK_COMMA) {
        c.symbol(d.current_function).type |= TYPE_EXTERN;
        declared_only = true;
    }
    if (!declared_only) {
        // The body defines the function even when its redeclaration was rejected.
        c.symbol(d.current_function).type &= static_cast<std::uint16_t>(~TYPE_EXTERN);
        ++d.function_number;
        d.fn_state = FN_DECLS;
        while (parameter_declaration(c)) {
        }
        // Arguments are pushed in source order: the last parameter lies nearest the frame.
        --d.param_count;
        for (int i = t.first_local; i < SYMBOL_COUNT; ++i) {
            Symbol& p = c.symbol(i);
            p.value = static_cast<std::uint16_t>((d.param_count - p.value) * 2);
        }

        s.pending_jump = 0;
        s.return_label = 0;
        d.frame_size = 0;
        statement(c, get_token(c));
        begin_code(c);  // an empty body still gets a prologue
        if (s.pending_jump != s.return_label)
            flush_pending_jump(c);  // a final return needs no jump to the label that follows
        if (s.return_label)
            gen_label(c, s.return_label);
        gen_function_exit(c);

        for (int i = t.first_local; i < SYMBOL_COUNT; ++i) {
            const Symbol& local = c.symbol(i);
            std::memcpy(c.lex.ident_buffer, local.name, NAME_SIZE);
            if (!(local.type & TYPE_REFERENCED))
                report_warning_name(c, "Unreferenced");
            if (type_class(local.type) == CLASS_LABEL && (local.type & TYPE_EXTERN))
                report_error_name(c, "Unresolved");
            if (type_class(local.type) == CLASS_VARIABLE && (local.type & TYPE_STATIC) &&
                !(local.type & TYPE_INITIALISED))
                gen_storage(c, i, symbol_size(c, i));
        }
        c.lex.at_boundary = true;  // the file may end after a function body
    }

    s.pending_jump = 0;
    s.return_label = 0;
    d.fn_state = FN_OUTSIDE;
    t.first_local = SYMBOL_COUNT;
    t.dim_next = outer_dim_next > t.global_dim_end ? outer_dim_next : t.global_dim_end;
}

bool parameter_declaration(Compiler& c)
{
    int token = get_token(c);
    switch (token) {
    case TOK_VOID:
        if (test_token(c, TOK_RPAREN)) {
            unget_token(c, TOK_RPAREN);  // (void): an empty list
            return true;
        }
        [[fallthrough]];
    case TOK_INT:
    case TOK_UNSIGNED:
    case TOK_CHAR:
    case TOK_REGISTER:
    case TOK_STRUCT:
    case TOK_UNION:
        declaration(c, token, TYPE_ARGUMENT);
        return true;
    default:
        unget_token(c, token);
        return false;
    }
}

void close_cut_function(Compiler& c)
{
    auto& d = c.decl;
    auto& t = c.sym;
    if (d.fn_state == FN_CODE) {
        flush_pending_jump(c);
        if (c.stmt.return_label)
            gen_label(c, c.stmt.return_label);
        gen_function_exit(c);
        for (int i = t.first_local; i < SYMBOL_COUNT; ++i) {
            std::uint16_t type = c.symbol(i).type;
            if (type_class(type) == CLASS_VARIABLE && (type & TYPE_STATIC) && !(type & TYPE_INITIALISED))
                gen_storage(c, i, symbol_size(c, i));
        }
    }
    d.fn_state = FN_OUTSIDE;
    t.first_local = SYMBOL_COUNT;
}

void begin_code(Compiler& c)
{
    auto& d = c.decl;
    if (d.fn_state == FN_OUTSIDE) {
        report_error(c, "Incorrect declaration");
        return;
    }
    if (d.fn_state < FN_CODE) {
        d.fn_state = FN_CODE;
        gen_function_entry(c, d.current_function, d.frame_size);
    }
}

}  // namespace veltacc
