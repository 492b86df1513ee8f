// Declarations and initialisers: objects, structures and unions, parameters in both styles,
// frames and static locals, and the translation of a function from prologue to final checks.
#include "declarations.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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
    char text[NAME_ROOM];
    std::memcpy(text, name, NAME_ROOM);
    text[0] = static_cast<char>(text[0] & 0x7F);
    report_error_text(c, message, text);
}

void append_param_name(Compiler& c)
{
    auto& d = c.decl;
    if (d.param_count >= PARAM_COUNT)
        report_fatal(c, "Too many parameters");
    std::memcpy(d.param_names[d.param_count++], c.lex.ident_buffer, NAME_ROOM);
}

// Reads the items after "=" for the new symbol (the current symbol) and writes its data.
// object_size: in: the object's size in bytes, an open first dimension counted as 1 (so the
// size of one element of that dimension); out: the final size once the items fixed it.
void initialiser(Compiler& c, std::uint16_t type, std::uint16_t struct_size, int list,
                 std::uint16_t& object_size)
{
    int symbol = c.sym.current;
    if (c.decl.fn_state != FN_OUTSIDE && !(type & TYPE_STATIC)) {
        report_error(c, "Illegal initialization");
        warn_standard_c(c, "an initialised local");
    }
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
    if (d.fn_state == FN_CODE) {
        report_error(c, "Declaration must preceed code");
        warn_standard_c(c, "a declaration after a statement");
    }
    std::uint16_t size = is_byte_type(type) && !(type & TYPE_ARGUMENT) ? 1 : 2;

    // Dimensions: collected first, entered into the table once the list is known to fit.
    char name[NAME_ROOM];
    std::memcpy(name, c.lex.ident_buffer, NAME_ROOM);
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
    std::memcpy(c.lex.ident_buffer, name, NAME_ROOM);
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

void finish_function(Compiler& c)
{
    auto& t = c.sym;
    auto& s = c.stmt;
    begin_code(c);  // an empty body still gets a prologue
    if (s.pending_jump != s.return_label)
        flush_pending_jump(c);  // a final return needs no jump to the label that follows
    if (s.return_label)
        gen_label(c, s.return_label);
    if (c.extended())
        c.out.frame_size = c.decl.frame_max;
    gen_function_exit(c);
    finish_prologue_x(c);

    for (int i = t.first_local; i < t.capacity; ++i) {
        const Symbol& local = c.symbol(i);
        std::memcpy(c.lex.ident_buffer, local.name, NAME_ROOM);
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
    t.first_local = t.capacity;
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
        for (int i = t.first_local; i < t.capacity; ++i) {
            Symbol& p = c.symbol(i);
            p.value = static_cast<std::uint16_t>((d.param_count - p.value) * 2);
        }

        s.pending_jump = 0;
        s.return_label = 0;
        d.frame_size = 0;
        statement(c, get_token(c));
        finish_function(c);
    }

    s.pending_jump = 0;
    s.return_label = 0;
    d.fn_state = FN_OUTSIDE;
    t.first_local = t.capacity;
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
        if (c.extended())
            c.out.frame_size = d.frame_max;
        gen_function_exit(c);
        finish_prologue_x(c);
        for (int i = t.first_local; i < t.capacity; ++i) {
            std::uint16_t type = c.symbol(i).type;
            if (type_class(type) == CLASS_VARIABLE && (type & TYPE_STATIC) && !(type & TYPE_INITIALISED))
                gen_storage(c, i, symbol_size(c, i));
        }
    }
    d.fn_state = FN_OUTSIDE;
    t.first_local = t.capacity;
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
        if (c.extended()) {
            // The frame is known at the end: the prologue is written then, here.
            set_segment(c, SEG_CODE);
            d.prologue_at = begin_output_hold(c.driver);
            d.prologue_pending = true;
            c.dbg.marked = false;
            for (int k = 0; k < d.struct_param_count; ++k) {
                const int symbol = d.struct_params[k];
                out_text(c, " MOV AX,");
                out_signed(c, static_cast<std::uint16_t>(d.struct_param_offsets[k] + 4));
                out_text(c, "[BP]\n");
                gen_block_copy(c, symbol, 0, static_cast<std::uint16_t>(size_of(c, c.symbol(symbol).ctype)));
            }
            d.struct_param_count = 0;
            return;
        }
        gen_function_entry(c, d.current_function, d.frame_size);
    }
}

// ---------------------------------------------------------------------------------------------
// The extended language (-x): C89's declarations. Specifiers and declarators build a type of the
// type table (types.h); symbols get its type word and keep the type beside it.

namespace {

// What the declaration specifiers said.
struct Specifiers {
    int storage = 0;          // 0, TOK_TYPEDEF, TOK_STATIC, TOK_EXTERN, TOK_REGISTER or TOK_AUTO
    std::uint16_t type = CT_INT;
    bool any = false;         // some specifier was read
};

// One step of a declarator, applied to the type on its left: a pointer to it, an array of it,
// a function returning it.
struct Derivation {
    std::uint8_t kind;        // T_POINTER, T_ARRAY, T_FUNCTION
    std::uint16_t count;      // array: elements (0 unknown)
    int list;                 // function: its parameter list in Declarator::lists
};

struct ParamX {
    char name[NAME_ROOM];
    std::uint16_t type;
};

struct ParamList {
    std::vector<ParamX> params;
    bool prototype = false;
    bool variadic = false;
    bool names_only = false;  // an old-style list of names
};

inline constexpr int DERIVATION_ROOM = 32;

struct Declarator {
    char name[NAME_ROOM] = {};
    bool named = false;
    Derivation ops[DERIVATION_ROOM];
    int op_count = 0;
    std::vector<ParamList> lists;
};

enum class DeclaratorMode { named, abstract, either };

bool is_specifier_keyword(int token)
{
    switch (token) {
    case TOK_INT: case TOK_UNSIGNED: case TOK_CHAR: case TOK_VOID: case TOK_SHORT: case TOK_SIGNED:
    case TOK_LONG: case TOK_FLOAT: case TOK_DOUBLE: case TOK_CONST: case TOK_VOLATILE:
    case TOK_STRUCT: case TOK_UNION: case TOK_ENUM:
        return true;
    default:
        return false;
    }
}

bool is_storage_keyword(int token)
{
    return token == TOK_TYPEDEF || token == TOK_STATIC || token == TOK_EXTERN || token == TOK_REGISTER ||
           token == TOK_AUTO;
}

bool names_typedef(Compiler& c, const char* name)
{
    if (c.decl.typedef_count == 0)
        return false;
    int index = lookup_x(c, name);
    return index >= 0 && type_class(c.symbol(index).type) == CLASS_TYPEDEF;
}

const char* peeked_name(Compiler& c) { return peeked_ident(c); }

bool global_scope(Compiler& c) { return c.decl.fn_state == FN_OUTSIDE; }

void report_duplicate(Compiler& c, bool global)
{
    report_error_name(c, global ? "Duplicate global" : "Duplicate Local");
}

void set_name(Compiler& c, const char* name) { std::memcpy(c.lex.ident_buffer, name, NAME_ROOM); }

// Skips to the end of a declaration that went wrong: up to a semicolon (taken) or a brace (left).
void skip_declaration(Compiler& c)
{
    for (;;) {
        int token = get_token(c);
        if (token == TOK_SEMI)
            return;
        if (token == TOK_LBRACE || token == TOK_RBRACE) {
            unget_token(c, token);
            return;
        }
    }
}

void declarator_x(Compiler& c, Declarator& d, DeclaratorMode mode);
std::uint16_t apply_declarator(Compiler& c, std::uint16_t type, const Declarator& d);
void parse_specifiers_x(Compiler& c, int token, Specifiers& spec);

// The structures whose bodies are being read, innermost last: a body of the same tag inside
// one of them would make the structure a member of itself.
std::vector<std::uint16_t> open_bodies;

struct OpenBody {
    explicit OpenBody(std::uint16_t type) { open_bodies.push_back(type); }
    ~OpenBody() { open_bodies.pop_back(); }
};

bool body_open(std::uint16_t type)
{
    return std::find(open_bodies.begin(), open_bodies.end(), type) != open_bodies.end();
}

// struct-declaration-list "}" of the structure or union `type`.
void struct_body_x(Compiler& c, std::uint16_t type)
{
    OpenBody open(type);
    StatementNesting nesting(c);
    int token;
    while ((token = get_token(c)) != TOK_RBRACE) {
        if (token == TOK_UNKNOWN) {
            report_illegal_character(c);
            continue;
        }
        Specifiers spec;
        parse_specifiers_x(c, token, spec);
        if (spec.storage)
            report_error(c, "Incorrect declaration");
        if (test_token(c, TOK_SEMI))
            continue;  // a structure, union or enumeration declared on its own
        for (;;) {
            Declarator d;
            declarator_x(c, d, DeclaratorMode::named);
            std::uint16_t member = apply_declarator(c, spec.type, d);
            if (test_token(c, TOK_COLON)) {
                report_error(c, "Bit-fields are not in the extended language yet");
                std::uint16_t width = 0;
                constant_expression(c, width);
            }
            set_name(c, d.name);
            if (is_function_type(c, member)) {
                report_error_name(c, "Incorrect declaration");
            } else if (!is_complete(c, member)) {
                report_error_name(c, "Incomplete type");
            } else if (d.named && !add_member(c, type, d.name, member)) {
                report_error_name(c, "Duplicate member");
            }
            if (!test_token(c, TOK_COMMA))
                break;
        }
        expect_token(c, TOK_SEMI);
    }
    complete_struct(c, type);
    debug_struct_x(c, type);
}

// The tag in ident_buffer (marked) as a new entry of the current scope.
std::uint16_t enter_tag(Compiler& c, std::uint16_t type)
{
    enter_symbol_x(c, CLASS_TAG | TYPE_CHAR | TYPE_REFERENCED, type, 0, 0, global_scope(c));
    return type;
}

// struct-or-union [tag] ["{" members "}"], after the keyword.
std::uint16_t struct_specifier_x(Compiler& c, bool is_union)
{
    const int kind = is_union ? T_UNION : T_STRUCT;
    if (test_token(c, TOK_LBRACE)) {
        std::uint16_t type = new_struct(c, is_union);
        struct_body_x(c, type);
        return type;
    }
    if (!test_token(c, TOK_IDENT)) {
        report_error(c, "Syntax error");
        return new_struct(c, is_union);
    }
    mark_member_name(c);
    char tag[NAME_ROOM];
    std::memcpy(tag, c.lex.ident_buffer, NAME_ROOM);
    int next = peek_token(c);
    bool global = global_scope(c);
    if (next == TOK_LBRACE || next == TOK_SEMI) {
        // A body, or "struct tag;": the tag of this scope.
        int existing = find_in_scope_x(c, global);
        std::uint16_t type = 0;
        if (existing >= 0) {
            const Symbol& s = c.symbol(existing);
            bool same_kind = type_kind(c, s.ctype) == kind;
            if (!same_kind || (next == TOK_LBRACE && (is_complete(c, s.ctype) || body_open(s.ctype)))) {
                report_duplicate(c, global);
                type = new_struct(c, is_union);
            } else {
                type = s.ctype;
            }
        } else {
            type = enter_tag(c, new_struct(c, is_union));
        }
        if (test_token(c, TOK_LBRACE)) {
            struct_body_x(c, type);
            set_name(c, tag);
            if (int index = find_in_scope_x(c, global); index >= 0 && c.symbol(index).ctype == type)
                c.symbol(index).aux = static_cast<std::uint16_t>(size_of(c, type));
        }
        return type;
    }
    int index = lookup_x(c, tag);
    if (index >= 0) {
        c.sym.current = index;
        c.symbol(index).type |= TYPE_REFERENCED;
        if (type_kind(c, c.symbol(index).ctype) != kind) {
            report_error_name(c, "Improper type of symbol");
            return new_struct(c, is_union);
        }
        return c.symbol(index).ctype;
    }
    return enter_tag(c, new_struct(c, is_union));
}

// enum [tag] ["{" enumerators "}"], after the keyword. Its constants are ints of the scope.
std::uint16_t enum_specifier_x(Compiler& c)
{
    bool global = global_scope(c);
    if (test_token(c, TOK_IDENT)) {
        mark_member_name(c);
        char tag[NAME_ROOM];
        std::memcpy(tag, c.lex.ident_buffer, NAME_ROOM);
        if (peek_token(c) == TOK_LBRACE) {
            int existing = find_in_scope_x(c, global);
            if (existing >= 0)
                report_duplicate(c, global);
            else
                enter_tag(c, CT_INT);
        } else {
            int index = lookup_x(c, tag);
            if (index >= 0) {
                c.symbol(index).type |= TYPE_REFERENCED;
                if (c.symbol(index).ctype != CT_INT)
                    report_error_name(c, "Improper type of symbol");
            } else {
                enter_tag(c, CT_INT);
            }
            return CT_INT;
        }
    }
    expect_token(c, TOK_LBRACE);
    std::uint16_t value = 0;
    for (;;) {
        if (test_token(c, TOK_RBRACE))
            break;
        if (!test_token(c, TOK_IDENT)) {
            report_error(c, "Syntax error");
            skip_declaration(c);
            test_token(c, TOK_RBRACE);
            break;
        }
        char name[NAME_ROOM];
        std::memcpy(name, c.lex.ident_buffer, NAME_ROOM);
        if (test_token(c, TOK_ASSIGN)) {
            if (constant_expression(c, value) != KIND_CONST)
                report_error(c, "Numeric constant required");
        }
        set_name(c, name);
        if (find_in_scope_x(c, global) >= 0)
            report_duplicate(c, global);
        else
            enter_symbol_x(c, CLASS_ENUM | TYPE_REFERENCED, CT_INT, value, 0, global);
        ++value;
        if (!test_token(c, TOK_COMMA)) {
            expect_token(c, TOK_RBRACE);
            break;
        }
    }
    return CT_INT;
}

void parse_specifiers_x(Compiler& c, int token, Specifiers& spec)
{
    int voids = 0, chars = 0, ints = 0, shorts = 0, signeds = 0, unsigneds = 0, longs = 0;
    std::uint16_t named = 0;  // a structure, union, enumeration or typedef name
    bool not_yet = false;
    for (;; token = get_token(c)) {
        switch (token) {
        case TOK_TYPEDEF: case TOK_STATIC: case TOK_EXTERN: case TOK_REGISTER: case TOK_AUTO:
            if (spec.storage && spec.storage != token)
                report_error(c, "Incorrect declaration");
            spec.storage = token;
            break;
        case TOK_CONST: case TOK_VOLATILE: break;
        case TOK_VOID: ++voids; break;
        case TOK_CHAR: ++chars; break;
        case TOK_INT: ++ints; break;
        case TOK_SHORT: ++shorts; break;
        case TOK_SIGNED: ++signeds; break;
        case TOK_UNSIGNED: ++unsigneds; break;
        case TOK_LONG: ++longs; break;
        case TOK_FLOAT:
        case TOK_DOUBLE:
            if (!not_yet)
                report_error_text(c, "Not in the extended language yet", token_text(token));
            not_yet = true;
            ++longs;
            break;
        case TOK_STRUCT:
        case TOK_UNION:
        case TOK_ENUM:
            if (named)
                report_error(c, "Incorrect declaration");
            named = token == TOK_ENUM ? enum_specifier_x(c) : struct_specifier_x(c, token == TOK_UNION);
            break;
        case TOK_IDENT:
            if (!named && voids + chars + ints + shorts + signeds + unsigneds + longs == 0 &&
                names_typedef(c, c.lex.ident_buffer)) {
                find_symbol(c);
                named = c.symbol(c.sym.current).ctype;
                break;
            }
            [[fallthrough]];
        default:
            unget_token(c, token);
            goto done;
        }
        spec.any = true;
    }
done:
    int basics = voids + chars + ints + shorts + signeds + unsigneds + longs;
    if (named) {
        if (basics)
            report_error(c, "Incorrect declaration");
        spec.type = named;
    } else if (voids) {
        if (basics != voids)
            report_error(c, "Incorrect declaration");
        spec.type = CT_VOID;
    } else if (chars) {
        if (ints + shorts + longs || (signeds && unsigneds))
            report_error(c, "Incorrect declaration");
        spec.type = unsigneds ? CT_UCHAR : signeds ? CT_SCHAR : CT_CHAR;
    } else if (longs && !not_yet) {
        if ((signeds && unsigneds) || shorts || longs > 1)
            report_error(c, "Incorrect declaration");
        spec.type = unsigneds ? CT_ULONG : CT_LONG;
    } else {
        if (signeds && unsigneds)
            report_error(c, "Incorrect declaration");
        spec.type = unsigneds ? CT_UINT : CT_INT;
    }
}

// "(" parameter-type-list ")" or "(" identifier-list ")", after the "(".
void parameter_list_x(Compiler& c, ParamList& list)
{
    if (test_token(c, TOK_RPAREN))
        return;  // no prototype
    int token = get_token(c);
    if (token == TOK_VOID && peek_token(c) == TOK_RPAREN) {
        get_token(c);
        list.prototype = true;
        return;
    }
    if (token == TOK_IDENT && !names_typedef(c, c.lex.ident_buffer)) {
        list.names_only = true;
        for (;;) {
            ParamX p{};
            std::memcpy(p.name, c.lex.ident_buffer, NAME_ROOM);
            p.type = CT_INT;
            if (list.params.size() >= PARAM_COUNT)
                report_fatal(c, "Too many parameters");
            list.params.push_back(p);
            if (!test_token(c, TOK_COMMA))
                break;
            expect_identifier(c);
        }
        expect_token(c, TOK_RPAREN);
        return;
    }
    list.prototype = true;
    for (;;) {
        if (token == TOK_DOT) {
            if (!test_token(c, TOK_DOT) || !test_token(c, TOK_DOT))
                report_error(c, "Syntax error");
            list.variadic = true;
            expect_token(c, TOK_RPAREN);
            return;
        }
        Specifiers spec;
        parse_specifiers_x(c, token, spec);
        if (spec.storage && spec.storage != TOK_REGISTER)
            report_error(c, "Incorrect declaration");
        Declarator d;
        declarator_x(c, d, DeclaratorMode::either);
        std::uint16_t type = decayed(c, apply_declarator(c, spec.type, d));
        if (type == CT_VOID)
            report_error(c, "Type clash");
        ParamX p{};
        std::memcpy(p.name, d.name, NAME_ROOM);
        p.type = type;
        if (list.params.size() >= PARAM_COUNT)
            report_fatal(c, "Too many parameters");
        list.params.push_back(p);
        if (!test_token(c, TOK_COMMA))
            break;
        token = get_token(c);
    }
    if (!test_token(c, TOK_RPAREN)) {
        report_error_text(c, "Expected", token_text(TOK_RPAREN));
        skip_parameter_list(c);
    }
}

// declarator: "*"... direct-declarator, the direct part a name, "(" declarator ")" or nothing
// (abstract), then "[" size "]" and "(" parameters ")". The derivations are kept in the order
// they apply to the specifiers' type: the pointers of this level, the suffixes from the last,
// then those of a nested declarator.
void declarator_x(Compiler& c, Declarator& d, DeclaratorMode mode)
{
    StatementNesting guard(c);
    int stars = 0;
    int token;
    while ((token = get_token(c)) == TOK_STAR || token == TOK_CONST || token == TOK_VOLATILE)
        stars += token == TOK_STAR;
    Derivation inner[DERIVATION_ROOM];
    int inner_count = 0;
    Derivation suffixes[DERIVATION_ROOM];
    int suffix_count = 0;
    auto add = [&](Derivation* list, int& count, Derivation op) {
        if (count >= DERIVATION_ROOM)
            report_fatal(c, "Declaration too complex");
        list[count++] = op;
    };
    if (token == TOK_IDENT && mode != DeclaratorMode::abstract) {
        std::memcpy(d.name, c.lex.ident_buffer, NAME_ROOM);
        d.named = true;
    } else if (token == TOK_LPAREN) {
        int next = peek_token(c);
        bool nested = next == TOK_STAR || next == TOK_LPAREN || next == TOK_LBRACKET ||
                      (next == TOK_IDENT && mode != DeclaratorMode::abstract && !names_typedef(c, peeked_name(c)));
        if (nested) {
            int outer = d.op_count;
            declarator_x(c, d, mode);
            for (int k = outer; k < d.op_count; ++k)
                add(inner, inner_count, d.ops[k]);
            d.op_count = outer;
            expect_token(c, TOK_RPAREN);
        } else {
            // The parameters of an abstract function declarator.
            d.lists.emplace_back();
            int list = static_cast<int>(d.lists.size()) - 1;
            parameter_list_x(c, d.lists[list]);
            add(suffixes, suffix_count, {T_FUNCTION, 0, list});
        }
    } else {
        unget_token(c, token);
        if (mode == DeclaratorMode::named)
            report_error(c, "Syntax error");
    }
    for (;;) {
        token = get_token(c);
        if (token == TOK_LBRACKET) {
            std::uint16_t count = 0;
            if (!test_token(c, TOK_RBRACKET)) {
                std::int32_t exact = 0;
                if (constant_expression(c, count, &exact) != KIND_CONST) {
                    report_error(c, "Numeric constant required");
                    count = 1;
                } else if (exact <= 0 || exact > 0xFFFF) {
                    if (exact <= 0)
                        report_declared_name(c, "Dimension of 0 or less", d.name);
                    else
                        report_declared_name(c, "Object over 65535 bytes", d.name);
                    count = 1;
                }
                expect_token(c, TOK_RBRACKET);
            }
            add(suffixes, suffix_count, {T_ARRAY, count, -1});
        } else if (token == TOK_LPAREN) {
            d.lists.emplace_back();
            int list = static_cast<int>(d.lists.size()) - 1;
            parameter_list_x(c, d.lists[list]);
            add(suffixes, suffix_count, {T_FUNCTION, 0, list});
        } else {
            unget_token(c, token);
            break;
        }
    }
    for (int k = 0; k < stars; ++k) {
        if (d.op_count >= DERIVATION_ROOM)
            report_fatal(c, "Declaration too complex");
        d.ops[d.op_count++] = {T_POINTER, 0, -1};
    }
    for (int k = suffix_count - 1; k >= 0; --k) {
        if (d.op_count >= DERIVATION_ROOM)
            report_fatal(c, "Declaration too complex");
        d.ops[d.op_count++] = suffixes[k];
    }
    for (int k = 0; k < inner_count; ++k) {
        if (d.op_count >= DERIVATION_ROOM)
            report_fatal(c, "Declaration too complex");
        d.ops[d.op_count++] = inner[k];
    }
}

std::uint16_t function_type(Compiler& c, std::uint16_t result, const ParamList& list)
{
    std::uint16_t params[PARAM_COUNT];
    int count = 0;
    for (const ParamX& p : list.params)
        params[count++] = p.type;
    std::uint8_t flags = static_cast<std::uint8_t>((list.prototype ? TF_PROTOTYPE : 0) | (list.variadic ? TF_VARIADIC : 0));
    return function_of(c, result, params, list.prototype ? count : 0, flags);
}

std::uint16_t apply_declarator(Compiler& c, std::uint16_t type, const Declarator& d)
{
    for (int k = 0; k < d.op_count; ++k) {
        const Derivation& op = d.ops[k];
        switch (op.kind) {
        case T_POINTER:
            if (pointer_depth(type_word(c, type)) == 7 && !is_struct_type(c, type))
                report_error(c, "Too many pointer levels");
            type = pointer_to(c, type);
            break;
        case T_ARRAY:
            if (is_function_type(c, type) || type == CT_VOID) {
                report_declared_name(c, "Incorrect declaration", d.name);
            } else if (is_array_type(c, type) && array_count(c, type) == 0) {
                report_error(c, "Illegal null dimension");
            } else if (size_of(c, type) * op.count > 0xFFFF) {
                report_declared_name(c, "Object over 65535 bytes", d.name);
            }
            type = array_of(c, type, op.count);
            break;
        case T_FUNCTION:
            if (is_function_type(c, type) || is_array_type(c, type))
                report_declared_name(c, "Incorrect declaration", d.name);
            type = function_type(c, type, d.lists[op.list]);
            break;
        }
    }
    return type;
}

// The parameter list of the function that the declarator makes of its name, or nullptr.
const ParamList* own_parameters(const Declarator& d)
{
    if (d.op_count == 0 || d.ops[d.op_count - 1].kind != T_FUNCTION)
        return nullptr;
    return &d.lists[d.ops[d.op_count - 1].list];
}

bool starts_declaration_specifiers(Compiler& c, int token)
{
    if (is_specifier_keyword(token) || is_storage_keyword(token))
        return true;
    return token == TOK_IDENT && names_typedef(c, c.lex.ident_buffer);
}

// The type word of an object or function of `type` with the declaration's storage class.
std::uint16_t declared_word(Compiler& c, std::uint16_t type, int storage)
{
    std::uint16_t word = type_word(c, type);
    if (storage == TOK_STATIC)
        word |= TYPE_STATIC;
    if (storage == TOK_EXTERN)
        word |= TYPE_EXTERN;
    return word;
}

// The type word of `type` in place of the one in `word`, whose other bits stay.
std::uint16_t with_type_word(Compiler& c, std::uint16_t word, std::uint16_t type)
{
    constexpr std::uint16_t shape = TYPE_PTR_MASK | TYPE_ARRAY | TYPE_CHAR | TYPE_UNSIGNED | TYPE_VOID;
    return static_cast<std::uint16_t>((word & ~shape) | (type_word(c, type) & shape));
}

// A function declared (not defined): an entry among the globals wherever it is declared.
void declare_function_x(Compiler& c, std::uint16_t type, int storage)
{
    std::uint16_t word = static_cast<std::uint16_t>(type_word(c, type) | CLASS_FUNCTION | TYPE_EXTERN);
    if (storage == TOK_STATIC)
        word |= TYPE_STATIC;
    if (storage == TOK_REGISTER || (type_entry(c, type).flags & TF_VARIADIC))
        word |= TYPE_REGISTER;
    int existing = find_in_scope_x(c, true);
    if (existing < 0) {
        enter_symbol_x(c, word, type, 0, 0, true);
        return;
    }
    Symbol& s = c.symbol(existing);
    c.sym.current = existing;
    if (type_class(s.type) != CLASS_FUNCTION) {
        report_error_name(c, "Duplicate global");
        return;
    }
    // A function called before it was declared has no type yet, only its int result.
    bool agrees = s.ctype ? compatible(c, s.ctype, type) : type_word(c, type_base(c, type)) == 0;
    if (!agrees || (s.type & TYPE_STATIC) != (word & TYPE_STATIC)) {
        report_error_name(c, "Inconsistent re-declaration");
        return;
    }
    s.ctype = s.ctype ? composite(c, s.ctype, type) : type;
    s.type |= word & TYPE_REGISTER;
}

void define_typedef_x(Compiler& c, std::uint16_t type)
{
    bool global = global_scope(c);
    int existing = find_in_scope_x(c, global);
    if (existing >= 0) {
        const Symbol& s = c.symbol(existing);
        if (type_class(s.type) != CLASS_TYPEDEF)
            report_duplicate(c, global);
        else if (s.ctype != type)  // the same typedef again, as headers may say it
            report_error_name(c, "Inconsistent re-declaration");
        return;
    }
    enter_symbol_x(c, CLASS_TYPEDEF | TYPE_REFERENCED, type, 0, 0, global);
    ++c.decl.typedef_count;
}

// ---- initialisers ----

// The bytes of one object's initial value, written as data items: the data of a static object,
// or the image that a local one is copied from.
class DataImage {
public:
    explicit DataImage(Compiler& c) : c_(c) {}
    void byte(std::uint16_t value)
    {
        width(false);
        gen_data_item(c_, KIND_CONST, static_cast<std::uint16_t>(value & 0xFF), false);
        ++size_;
    }
    void word(int kind, std::uint16_t value)
    {
        width(true);
        gen_data_item(c_, kind, value, true);
        size_ += 2;
    }
    void address(int symbol, std::uint16_t offset)
    {
        width(true);
        gen_data_address(c_, symbol, offset);
        size_ += 2;
    }
    // Zeros up to `end`, in items of the width written last (words at first), bytes for an odd rest.
    void zeros_to(std::uint32_t end)
    {
        while (size_ < end) {
            if (size_ + 2 <= end && (words_ || !any_))
                word(KIND_CONST, 0);
            else
                byte(0);
        }
    }
    std::uint32_t size() const { return size_; }

private:
    void width(bool words)
    {
        if (any_ && words != words_)
            gen_comment(c_, nullptr);  // a new DB or DW line
        words_ = words;
        any_ = true;
    }
    Compiler& c_;
    std::uint32_t size_ = 0;
    bool words_ = false;
    bool any_ = false;
};

// The rest of an initialiser that cannot be used: up to the comma or semicolon after it (left).
void skip_initialiser(Compiler& c)
{
    int depth = 0;
    for (;;) {
        int token = get_token(c);
        if (token == TOK_LBRACE || token == TOK_LPAREN) {
            ++depth;
        } else if (token == TOK_RBRACE || token == TOK_RPAREN) {
            --depth;
        } else if ((token == TOK_COMMA && depth <= 0) || token == TOK_SEMI) {
            unget_token(c, token);
            return;
        }
    }
}

void skip_to_closing_brace(Compiler& c)
{
    int depth = 0;
    for (;;) {
        int token = get_token(c);
        if (token == TOK_LBRACE) {
            ++depth;
        } else if (token == TOK_RBRACE) {
            if (depth-- == 0) {
                unget_token(c, token);
                return;
            }
        } else if (token == TOK_SEMI && depth == 0) {
            unget_token(c, token);
            return;
        }
    }
}

// An address that is known when the program is linked: & of an object with static storage or a
// function, with subscripts and members, or the name of such an array or function. Pre: the
// next token is "&" or the name of an array or a function.
void address_constant(Compiler& c, DataImage& image)
{
    bool ampersand = test_token(c, TOK_AMP);
    if (!test_token(c, TOK_IDENT) || !find_symbol(c)) {
        report_error_name(c, "Undefined");
        image.word(KIND_CONST, 0);
        return;
    }
    int symbol = c.sym.current;
    const Symbol& s = c.symbol(symbol);
    bool lasting = symbol < c.sym.global_count || (s.type & (TYPE_STATIC | TYPE_EXTERN)) ||
                   type_class(s.type) == CLASS_FUNCTION;
    if (!lasting || (type_class(s.type) != CLASS_VARIABLE && type_class(s.type) != CLASS_FUNCTION))
        report_error(c, "Constant expression required");
    std::uint16_t type = s.ctype;
    std::uint32_t offset = 0;
    while (ampersand) {
        if (test_token(c, TOK_LBRACKET)) {
            std::uint16_t index = 0;
            if (constant_expression(c, index) != KIND_CONST || !is_array_type(c, type))
                report_error(c, "Constant expression required");
            expect_token(c, TOK_RBRACKET);
            type = is_array_type(c, type) ? type_base(c, type) : static_cast<std::uint16_t>(CT_INT);
            offset += static_cast<std::uint32_t>(static_cast<std::int16_t>(index)) * size_of(c, type);
        } else if (test_token(c, TOK_DOT)) {
            expect_identifier(c);
            const MemberX* m = find_member(c, type, c.lex.ident_buffer);
            if (!m) {
                report_error_name(c, "Unknown structure/member");
                break;
            }
            offset += m->offset;
            type = m->type;
        } else {
            break;
        }
    }
    image.address(symbol, static_cast<std::uint16_t>(offset));
}

bool starts_address_constant(Compiler& c)
{
    int next = peek_token(c);
    if (next == TOK_AMP)
        return true;
    if (next != TOK_IDENT)
        return false;
    int index = lookup_x(c, peeked_name(c));
    if (index < 0)
        return false;
    std::uint16_t type = c.symbol(index).ctype;
    return type_class(c.symbol(index).type) != CLASS_ENUM && (is_array_type(c, type) || is_function_type(c, type));
}

void init_object_x(Compiler& c, DataImage& image, std::uint16_t& type);

// One expression for a scalar, in braces or not.
void init_scalar_x(Compiler& c, DataImage& image, std::uint16_t type)
{
    bool braced = test_token(c, TOK_LBRACE);
    if (starts_address_constant(c)) {
        if (is_char_type(c, type))
            report_error(c, "Illegal initialization");
        address_constant(c, image);
    } else {
        std::uint16_t value = 0;
        int kind = constant_expression(c, value);
        if (kind != KIND_CONST && kind != KIND_STRING)
            kind = KIND_CONST;
        if (is_char_type(c, type)) {
            if (kind == KIND_STRING)
                report_error(c, "Illegal initialization");
            image.byte(value);
        } else if (is_long_ctype(type)) {
            if (kind == KIND_STRING)
                report_error(c, "Illegal initialization");
            std::uint32_t bits = long_bits(c.expr.last);
            image.word(KIND_CONST, static_cast<std::uint16_t>(bits));
            image.word(KIND_CONST, static_cast<std::uint16_t>(bits >> 16));
        } else {
            image.word(kind, value);
        }
    }
    if (braced) {
        test_token(c, TOK_COMMA);
        expect_token(c, TOK_RBRACE);
    }
}

// A char array from a string literal; an array of unknown size takes the literal's.
void init_string_x(Compiler& c, DataImage& image, std::uint16_t& type)
{
    get_token(c);  // the literal
    std::uint16_t offset = c.lex.token_value;
    std::uint32_t length = c.lex.pool_used > offset ? c.lex.pool_used - offset : 1;
    std::uint32_t start = image.size();
    std::uint32_t count = array_count(c, type);
    if (count == 0) {
        count = length;
        type = array_of(c, type_base(c, type), static_cast<std::uint16_t>(count));
    } else if (length - 1 > count) {
        report_error(c, "Too many initializers");
    }
    for (std::uint32_t i = 0; i < length && i < count; ++i)
        image.byte(c.lex.pool[offset + i]);
    c.lex.pool_used = offset;  // the characters are in the data now
    image.zeros_to(start + count);
}

// The elements of an array or the members of a structure: up to the closing brace of a braced
// list (left unread), or, with the braces elided, as many as fill it.
void init_list_x(Compiler& c, DataImage& image, std::uint16_t& type, bool braced)
{
    std::uint32_t start = image.size();
    bool array = is_array_type(c, type);
    std::uint32_t count = array ? array_count(c, type) : 0;
    const TypeX& shape = type_entry(c, type);
    std::uint16_t member = array ? NO_MEMBER : shape.first;
    const bool is_union = !array && shape.kind == T_UNION;
    std::uint16_t element = array ? type_base(c, type) : 0;
    std::uint32_t element_size = array ? size_of(c, element) : 0;
    std::uint32_t done = 0;
    for (;;) {
        bool full = array ? (count != 0 && done == count) : (member == NO_MEMBER || (is_union && done == 1));
        if (done > 0) {
            if (!braced && full)
                break;  // a comma after it belongs to the list around
            if (peek_token(c) != TOK_COMMA)
                break;
            get_token(c);
        }
        if (peek_token(c) == TOK_RBRACE)
            break;
        if (full) {
            report_error(c, "Too many initializers");
            skip_to_closing_brace(c);
            break;
        }
        if (array) {
            image.zeros_to(start + done * element_size);
            std::uint16_t t = element;
            init_object_x(c, image, t);
        } else {
            const MemberX& m = c.types.members[member];
            image.zeros_to(start + m.offset);
            std::uint16_t t = m.type;
            init_object_x(c, image, t);
            member = m.next;
        }
        ++done;
    }
    if (array && count == 0) {
        count = done;
        type = array_of(c, element, static_cast<std::uint16_t>(count));
    }
    image.zeros_to(start + size_of(c, type));
}

void init_object_x(Compiler& c, DataImage& image, std::uint16_t& type)
{
    if (is_array_type(c, type) && is_char_type(c, type_base(c, type))) {
        if (peek_token(c) == TOK_STRING) {
            init_string_x(c, image, type);
            return;
        }
        if (peek_token(c) == TOK_LBRACE) {
            get_token(c);
            if (peek_token(c) == TOK_STRING) {
                init_string_x(c, image, type);
                test_token(c, TOK_COMMA);
            } else {
                init_list_x(c, image, type, true);
            }
            expect_token(c, TOK_RBRACE);
            return;
        }
    }
    if (is_scalar_type(c, type)) {
        init_scalar_x(c, image, type);
        return;
    }
    if (!is_array_type(c, type) && !is_struct_type(c, type)) {
        report_error(c, "Illegal initialization");
        std::uint16_t value = 0;
        constant_expression(c, value);
        return;
    }
    if (test_token(c, TOK_LBRACE)) {
        init_list_x(c, image, type, true);
        expect_token(c, TOK_RBRACE);
    } else {
        init_list_x(c, image, type, false);
    }
}

// Whether an object of the type holds a char array, whose initialising literal goes back to the
// literal pool: string folding must leave such literals apart.
bool holds_char_array(Compiler& c, std::uint16_t type)
{
    if (is_array_type(c, type))
        return is_char_type(c, type_base(c, type)) || holds_char_array(c, type_base(c, type));
    if (!is_struct_type(c, type))
        return false;
    for (std::uint16_t i = type_entry(c, type).first; i != NO_MEMBER; i = c.types.members[i].next)
        if (holds_char_array(c, c.types.members[i].type))
            return true;
    return false;
}

// The initialiser after "=" of an object with static storage (the current symbol): its data.
// Returns its type, completed when the initialiser gives an array its size.
std::uint16_t static_initialiser_x(Compiler& c, int symbol, std::uint16_t type)
{
    FoldingOff folding(c.options(), holds_char_array(c, type));
    bool aggregate = is_array_type(c, type) || is_struct_type(c, type);
    if (aggregate && peek_token(c) != TOK_LBRACE &&
        !(is_array_type(c, type) && is_char_type(c, type_base(c, type)) && peek_token(c) == TOK_STRING))
        report_error(c, "Illegal initialization");
    gen_data_begin(c, symbol);
    DataImage image(c);
    init_object_x(c, image, type);
    gen_data_end(c);
    if (c.decl.fn_state == FN_CODE)
        set_segment(c, SEG_CODE);
    return type;
}

// Frame space for a local of `size` bytes: its value word (it lies at -value[BP]).
std::uint16_t allocate_local(Compiler& c, std::uint32_t size)
{
    auto& d = c.decl;
    std::uint32_t frame = d.frame_size + size;
    if (frame > 0xFFFF) {
        report_error_name(c, "Object over 65535 bytes");
        frame = d.frame_size;
    }
    d.frame_size = static_cast<std::uint16_t>(frame);
    if (d.frame_size > d.frame_max)
        d.frame_max = d.frame_size;
    return d.frame_size;
}

// The initialiser of a local with automatic storage: the code that gives it its value.
void local_initialiser_x(Compiler& c, int symbol, std::uint16_t type)
{
    FoldingOff folding(c.options(), holds_char_array(c, type));
    begin_code(c);
    gen_debug_line(c);
    bool char_array = is_array_type(c, type) && is_char_type(c, type_base(c, type));
    if (is_scalar_type(c, type)) {
        // As the assignment "name = value", braces allowed around the value.
        bool braced = test_token(c, TOK_LBRACE);
        es_reset(c);
        const Symbol& s = c.symbol(symbol);
        es_push(c, {KIND_SYMBOL, static_cast<std::uint16_t>(symbol), s.type, type, 0});
        int token = parse_binary(c, TOK_ASSIGN);
        unget_token(c, token);
        es_pop(c);
        if (braced) {
            test_token(c, TOK_COMMA);
            expect_token(c, TOK_RBRACE);
        }
        return;
    }
    if (is_struct_type(c, type) && peek_token(c) != TOK_LBRACE) {
        // A structure from another of its type: the other's bytes.
        es_reset(c);
        int token = parse_binary(c, 0);
        unget_token(c, token);
        Operand value = es_pop(c);
        if (value.array_ctype != type)
            report_error(c, "Illegal initialization");
        load_accumulator(c, value.type, value);
        gen_block_copy(c, symbol, 0, static_cast<std::uint16_t>(size_of(c, type)));
        return;
    }
    if (!is_array_type(c, type) && !is_struct_type(c, type)) {
        report_error(c, "Illegal initialization");
        return;
    }
    // An aggregate: its image among the data, copied into the frame here.
    if (peek_token(c) != TOK_LBRACE && !(char_array && peek_token(c) == TOK_STRING))
        report_error(c, "Illegal initialization");
    std::uint16_t label = new_label(c);
    gen_data_begin_label(c, label);
    DataImage image(c);
    init_object_x(c, image, type);
    gen_data_end(c);
    set_segment(c, SEG_CODE);
    Symbol& s = c.symbol(symbol);
    s.ctype = type;
    s.type = with_type_word(c, s.type, type);
    std::uint32_t size = size_of(c, type);
    if (s.value == 0)
        s.value = allocate_local(c, size);
    gen_block_copy(c, symbol, label, static_cast<std::uint16_t>(size));
}

// Another declaration of a global object (tentative definitions, extern declarations): the
// entry takes the composite type; an error leaves it as it was.
void redeclare_object_x(Compiler& c, int symbol, std::uint16_t type, std::uint16_t word, bool initialised)
{
    Symbol& s = c.symbol(symbol);
    c.sym.current = symbol;
    if (type_class(s.type) != CLASS_VARIABLE || ((s.type & TYPE_INITIALISED) && initialised)) {
        report_error_name(c, "Duplicate global");
        return;
    }
    // static, then extern: the extern names the static object; the other way round, or a
    // static after a plain definition, disagree.
    bool linkage_agrees = ((s.type ^ word) & TYPE_STATIC) == 0 ||
                          ((s.type & TYPE_STATIC) && (word & TYPE_EXTERN));
    if (!compatible(c, s.ctype, type) || !linkage_agrees) {
        report_error_name(c, "Inconsistent re-declaration");
        return;
    }
    s.ctype = composite(c, s.ctype, type);
    std::uint16_t bits = static_cast<std::uint16_t>((s.type | word) & (TYPE_INITIALISED | TYPE_REFERENCED));
    bits |= s.type & TYPE_STATIC;
    if ((s.type & TYPE_EXTERN) && (word & TYPE_EXTERN))
        bits |= TYPE_EXTERN;
    s.type = static_cast<std::uint16_t>(type_word(c, s.ctype) | bits);
}

// An object's declarator has been read, its name is in ident_buffer.
void declare_object_x(Compiler& c, const Specifiers& spec, std::uint16_t type)
{
    auto& d = c.decl;
    bool global = global_scope(c);
    if (type == CT_VOID)
        report_error(c, "Type clash");
    int storage = spec.storage;
    if (global && (storage == TOK_AUTO || storage == TOK_REGISTER)) {
        report_error(c, "Incorrect declaration");
        storage = 0;
    }
    std::uint16_t word = declared_word(c, type, storage);
    bool initialised = test_token(c, TOK_ASSIGN);
    // A local extern names the global, as in the language.
    bool lasting = global || storage == TOK_EXTERN;
    if (lasting) {
        if (initialised && !is_complete(c, type) && !(is_array_type(c, type) && array_count(c, type) == 0)) {
            report_error_name(c, "Incomplete type");
            initialised = false;
            skip_initialiser(c);
        }
        if (initialised) {
            word |= TYPE_INITIALISED;
            word &= static_cast<std::uint16_t>(~TYPE_EXTERN);
            if (!global)
                report_error(c, "Illegal initialization");
        }
        int symbol = find_in_scope_x(c, true);
        if (symbol >= 0) {
            redeclare_object_x(c, symbol, type, word, initialised);
        } else {
            symbol = enter_symbol_x(c, word, type, 0, 0, true);
        }
        debug_declared(c);
        if (initialised) {
            std::uint16_t final_type = static_initialiser_x(c, symbol, c.symbol(symbol).ctype);
            Symbol& s = c.symbol(symbol);
            s.ctype = final_type;
            s.type = with_type_word(c, s.type, final_type);
        }
        return;
    }
    // A local of the current block.
    if (find_in_scope_x(c, false) >= 0)
        report_error_name(c, "Duplicate Local");
    if (storage == TOK_STATIC) {
        if (initialised)
            word |= TYPE_INITIALISED;
        // Two static locals of one name in one function need two assembly names.
        std::uint16_t instance = 0;
        for (int i = c.sym.first_local; i < c.sym.capacity; ++i) {
            const Symbol& other = c.symbol(i);
            if ((other.type & TYPE_STATIC) && type_class(other.type) == CLASS_VARIABLE &&
                std::strncmp(other.name, c.lex.ident_buffer, NAME_ROOM - 1) == 0 && other.instance >= instance)
                instance = static_cast<std::uint16_t>(other.instance + 1);
        }
        int symbol = enter_symbol_x(c, word, type, d.function_number, 0, false);
        c.symbol(symbol).instance = instance;
        debug_declared(c);
        if (initialised) {
            std::uint16_t final_type = static_initialiser_x(c, symbol, type);
            Symbol& s = c.symbol(symbol);
            s.ctype = final_type;
            s.type = with_type_word(c, s.type, final_type);
        }
        return;
    }
    bool open_array = is_array_type(c, type) && array_count(c, type) == 0 && is_complete(c, type_base(c, type));
    if (!is_complete(c, type) && !(initialised && open_array)) {
        if (open_array)
            report_error(c, "Illegal null dimension");
        else
            report_error_name(c, "Incomplete type");
        type = is_array_type(c, type) ? array_of(c, type_base(c, type), 1) : static_cast<std::uint16_t>(CT_INT);
        word = declared_word(c, type, storage);
    }
    // The value word is the frame offset, known once the size is: an array of unknown size
    // gets it from its initialiser.
    std::uint16_t value = is_complete(c, type) ? allocate_local(c, size_of(c, type)) : 0;
    int symbol = enter_symbol_x(c, word, type, value, 0, false);
    debug_declared(c);
    if (initialised)
        local_initialiser_x(c, symbol, type);
}

// A declaration of parameters after an old-style list: the types of names in `list`.
void old_style_parameters(Compiler& c, int token, ParamList& list)
{
    Specifiers spec;
    parse_specifiers_x(c, token, spec);
    if (spec.storage && spec.storage != TOK_REGISTER)
        report_error(c, "Incorrect declaration");
    if (test_token(c, TOK_SEMI))
        return;
    for (;;) {
        Declarator d;
        declarator_x(c, d, DeclaratorMode::named);
        std::uint16_t type = decayed(c, apply_declarator(c, spec.type, d));
        bool found = false;
        for (ParamX& p : list.params) {
            if (std::strncmp(p.name, d.name, NAME_ROOM - 1) == 0) {
                p.type = type;
                found = true;
            }
        }
        if (!found) {
            set_name(c, d.name);
            report_error_name(c, "Not an argument");
        }
        if (!test_token(c, TOK_COMMA))
            break;
    }
    expect_token(c, TOK_SEMI);
}

// The words an argument of the type takes on the stack.
int param_words_x(std::uint16_t type) { return is_long_ctype(type) ? 2 : 1; }

void function_definition_x(Compiler& c, const Specifiers& spec, const Declarator& declarator, std::uint16_t type)
{
    auto& d = c.decl;
    auto& t = c.sym;
    auto& s = c.stmt;
    ParamList list = *own_parameters(declarator);
    set_name(c, declarator.name);
    std::uint16_t word = static_cast<std::uint16_t>(type_word(c, type) | CLASS_FUNCTION);
    if (spec.storage == TOK_STATIC)
        word |= TYPE_STATIC;
    else if (spec.storage && spec.storage != TOK_EXTERN && spec.storage != TOK_REGISTER)
        report_error(c, "Incorrect declaration");
    if (spec.storage == TOK_REGISTER || list.variadic)
        word |= TYPE_REGISTER;
    int existing = find_in_scope_x(c, true);
    if (existing >= 0) {
        Symbol& f = c.symbol(existing);
        c.sym.current = existing;
        bool agrees = f.ctype ? compatible(c, f.ctype, type) : type_word(c, type_base(c, type)) == 0;
        if (type_class(f.type) != CLASS_FUNCTION || !(f.type & TYPE_EXTERN)) {
            report_error_name(c, "Duplicate global");
        } else if (!agrees) {
            report_error_name(c, "Inconsistent re-declaration");
        } else {
            f.type = static_cast<std::uint16_t>(word | (f.type & (TYPE_REFERENCED | TYPE_REGISTER)));
            f.ctype = f.ctype ? composite(c, f.ctype, type) : type;
        }
    } else {
        existing = enter_symbol_x(c, word, type, 0, 0, true);
    }
    d.current_function = existing;
    c.symbol(existing).type &= static_cast<std::uint16_t>(~TYPE_EXTERN);
    debug_declared(c);

    t.first_local = t.capacity;
    const int outer_dim_next = t.dim_next;
    ++d.function_number;
    d.fn_state = FN_DECLS;
    d.block = ++d.block_count;
    int token;
    while ((token = get_token(c)) != TOK_LBRACE && starts_declaration_specifiers(c, token)) {
        if (!list.names_only)
            report_error(c, "Incorrect declaration");
        old_style_parameters(c, token, list);
    }
    unget_token(c, token);
    // Arguments are pushed in source order: the last parameter lies nearest the frame; a long
    // takes two words.
    int count = static_cast<int>(list.params.size());
    std::uint16_t offsets[PARAM_COUNT + 1] = {};
    for (int i = count - 1; i >= 0 && i < PARAM_COUNT; --i)
        offsets[i] = static_cast<std::uint16_t>(offsets[i + 1] + (i + 1 < count ? param_words_x(list.params[i + 1].type) * 2 : 0));
    for (int i = 0; i < count; ++i) {
        const ParamX& p = list.params[i];
        if (!p.name[0]) {
            report_error(c, "Syntax error");
            continue;
        }
        set_name(c, p.name);
        if (find_in_scope_x(c, false) >= 0) {
            report_error_name(c, "Duplicate Local");
            continue;
        }
        if (is_struct_type(c, p.type))
            continue;  // a local, below
        enter_symbol_x(c, static_cast<std::uint16_t>(type_word(c, p.type) | TYPE_ARGUMENT), p.type,
                       i < PARAM_COUNT ? offsets[i] : 0, 0, false);
        debug_declared(c);
    }

    s.pending_jump = 0;
    s.return_label = 0;
    d.frame_size = 0;
    d.frame_max = 0;
    d.struct_param_count = 0;
    d.return_buffer = 0;
    for (int i = 0; i < count && i < PARAM_COUNT; ++i) {
        const ParamX& p = list.params[i];
        if (!p.name[0] || !is_struct_type(c, p.type))
            continue;
        set_name(c, p.name);
        if (find_in_scope_x(c, false) >= 0)
            continue;
        if (!is_complete(c, p.type))
            report_error(c, "Incomplete type");
        std::uint16_t at = allocate_local(c, size_of(c, p.type));
        int symbol = enter_symbol_x(c, type_word(c, p.type), p.type, at, 0, false);
        debug_declared(c);
        d.struct_params[d.struct_param_count] = symbol;
        d.struct_param_offsets[d.struct_param_count++] = offsets[i];
    }
    d.body_block = true;
    token = get_token(c);
    if (token != TOK_LBRACE)
        report_error_text(c, "Expected", token_text(TOK_LBRACE));
    statement(c, token);
    finish_function(c);
    s.pending_jump = 0;
    s.return_label = 0;
    d.fn_state = FN_OUTSIDE;
    d.block = 0;
    d.body_block = false;
    t.first_local = t.capacity;
    t.dim_next = outer_dim_next > t.global_dim_end ? outer_dim_next : t.global_dim_end;
}

}  // namespace

bool starts_type_name_x(Compiler& c, int token, const char* name)
{
    if (is_specifier_keyword(token))
        return true;
    return token == TOK_IDENT && names_typedef(c, name);
}

std::uint16_t type_name_x(Compiler& c, int token)
{
    Specifiers spec;
    parse_specifiers_x(c, token, spec);
    if (spec.storage)
        report_error(c, "Incorrect declaration");
    Declarator d;
    declarator_x(c, d, DeclaratorMode::abstract);
    return apply_declarator(c, spec.type, d);
}

bool starts_declaration_x(Compiler& c, int token)
{
    return starts_declaration_specifiers(c, token);
}

void declaration_x(Compiler& c, int token)
{
    bool global = global_scope(c);
    Specifiers spec;
    parse_specifiers_x(c, token, spec);
    if (test_token(c, TOK_SEMI))
        return;
    for (bool first = true;; first = false) {
        Declarator d;
        declarator_x(c, d, DeclaratorMode::named);
        if (!d.named) {
            skip_declaration(c);
            return;
        }
        std::uint16_t type = apply_declarator(c, spec.type, d);
        set_name(c, d.name);
        if (spec.storage == TOK_TYPEDEF) {
            define_typedef_x(c, type);
        } else if (is_function_type(c, type)) {
            int next = peek_token(c);
            const ParamList* own = own_parameters(d);
            bool body = own && (next == TOK_LBRACE || (own->names_only && starts_declaration_specifiers(c, next)));
            if (body && !(first && global)) {
                report_error(c, "Illegal nested function");
                body = false;
            }
            if (body) {
                function_definition_x(c, spec, d, type);
                return;
            }
            declare_function_x(c, type, spec.storage);
        } else {
            declare_object_x(c, spec, type);
        }
        if (!test_token(c, TOK_COMMA)) {
            expect_token(c, TOK_SEMI);
            return;
        }
    }
}

void open_block_x(Compiler& c, BlockScopeX& scope)
{
    auto& d = c.decl;
    scope.block = d.block;
    scope.first_local = c.sym.first_local;
    scope.frame_size = d.frame_size;
    scope.shared = d.body_block;
    if (d.body_block)
        d.body_block = false;  // the body shares the parameters' scope
    else
        d.block = ++d.block_count;
}

void close_block_scope_x(Compiler& c, const BlockScopeX& scope)
{
    auto& d = c.decl;
    if (!scope.shared)
        close_block_x(c, scope.first_local);
    d.block = scope.block;
    d.frame_size = scope.frame_size;
}

void finish_prologue_x(Compiler& c)
{
    auto& d = c.decl;
    if (!d.prologue_pending)
        return;
    d.prologue_pending = false;
    std::size_t mark = output_mark(c.driver);
    bool marked = c.dbg.marked;
    gen_function_entry(c, d.current_function, d.frame_max);
    c.dbg.marked = marked;
    move_held_output(c.driver, d.prologue_at, mark);
    end_output_hold(c.driver);
}

}  // namespace veltacc
