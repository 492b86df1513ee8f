// The run state: one object per stage, created fresh for every compilation. Every member has
// an initialiser (the object is default-initialised), except buffers filled before they are read.
#pragma once

#include "../back/asm_output.h"
#include "../back/code_select.h"
#include "../back/debug_output.h"
#include "declarations.h"
#include "driver.h"
#include "expressions.h"
#include "lexer.h"
#include "preprocessor.h"
#include "statements.h"
#include "symbols.h"
#include "types.h"
#include "veltacc.h"
#include "warnings.h"

namespace veltacc {

struct Compiler {
    DriverState driver;
    LexerState lex;
    PreprocState pp;
    SymbolTable sym;
    DeclState decl;
    StmtState stmt;
    ExprState expr;
    OutputState out;
    CodeState code;
    WarnState warn;
    DebugState dbg;
    TypeTable types;  // -x only

    Options& options() { return driver.options; }
    bool extended() const { return driver.options.opt_extended; }
    Symbol& symbol(int index) { return sym.entries[index]; }
};

}  // namespace veltacc
