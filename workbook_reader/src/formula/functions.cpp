/*
 * Turns a built-in function's number into the name to write and the number of operands that a call
 * of fixed arity takes. Two constant tables hold one entry for each number, and two lookups apply
 * the same bound and then index their table directly, so an entry's place in the list is its
 * number. The token reader asks for the count first when the token is a PtgFunc, then for the name
 * in both kinds of call, and hands them to `OperandStack::call`. The tables never change, so the
 * lookups may be called in any order.
 */
#include "formula/functions.h"

#include <iterator>

namespace workbook_reader::formula {
namespace {

// By function number. The unassigned numbers 202, 203, 217, 218, 249, 250 and 333 have the empty
// name; 255 is the call of a user-defined (add-in or macro) function, whose name is its first
// argument.
// clang-format off
constexpr std::string_view kNames[] = {
    /*   0 */ "COUNT", "IF", "ISNA", "ISERROR", "SUM", "AVERAGE", "MIN", "MAX", "ROW", "COLUMN",
    /*  10 */ "NA", "NPV", "STDEV", "DOLLAR", "FIXED", "SIN", "COS", "TAN", "ATAN", "PI",
    /*  20 */ "SQRT", "EXP", "LN", "LOG10", "ABS", "INT", "SIGN", "ROUND", "LOOKUP", "INDEX",
    /*  30 */ "REPT", "MID", "LEN", "VALUE", "TRUE", "FALSE", "AND", "OR", "NOT", "MOD",
    /*  40 */ "DCOUNT", "DSUM", "DAVERAGE", "DMIN", "DMAX", "DSTDEV", "VAR", "DVAR", "TEXT",
              "LINEST",
    /*  50 */ "TREND", "LOGEST", "GROWTH", "GOTO", "HALT", "RETURN", "PV", "FV", "NPER", "PMT",
    /*  60 */ "RATE", "MIRR", "IRR", "RAND", "MATCH", "DATE", "TIME", "DAY", "MONTH", "YEAR",
    /*  70 */ "WEEKDAY", "HOUR", "MINUTE", "SECOND", "NOW", "AREAS", "ROWS", "COLUMNS", "OFFSET",
              "ABSREF",
    /*  80 */ "RELREF", "ARGUMENT", "SEARCH", "TRANSPOSE", "ERROR", "STEP", "TYPE", "ECHO",
              "SET.NAME", "CALLER",
    /*  90 */ "DEREF", "WINDOWS", "SERIES", "DOCUMENTS", "ACTIVE.CELL", "SELECTION", "RESULT",
              "ATAN2", "ASIN", "ACOS",
    /* 100 */ "CHOOSE", "HLOOKUP", "VLOOKUP", "LINKS", "INPUT", "ISREF", "GET.FORMULA", "GET.NAME",
              "SET.VALUE", "LOG",
    /* 110 */ "EXEC", "CHAR", "LOWER", "UPPER", "PROPER", "LEFT", "RIGHT", "EXACT", "TRIM",
              "REPLACE",
    /* 120 */ "SUBSTITUTE", "CODE", "NAMES", "DIRECTORY", "FIND", "CELL", "ISERR", "ISTEXT",
              "ISNUMBER", "ISBLANK",
    /* 130 */ "T", "N", "FOPEN", "FCLOSE", "FSIZE", "FREADLN", "FREAD", "FWRITELN", "FWRITE",
              "FPOS",
    /* 140 */ "DATEVALUE", "TIMEVALUE", "SLN", "SYD", "DDB", "GET.DEF", "REFTEXT", "TEXTREF",
              "INDIRECT", "REGISTER",
    /* 150 */ "CALL", "ADD.BAR", "ADD.MENU", "ADD.COMMAND", "ENABLE.COMMAND", "CHECK.COMMAND",
              "RENAME.COMMAND", "SHOW.BAR", "DELETE.MENU", "DELETE.COMMAND",
    /* 160 */ "GET.CHART.ITEM", "DIALOG.BOX", "CLEAN", "MDETERM", "MINVERSE", "MMULT", "FILES",
              "IPMT", "PPMT", "COUNTA",
    /* 170 */ "CANCEL.KEY", "FOR", "WHILE", "BREAK", "NEXT", "INITIATE", "REQUEST", "POKE",
              "EXECUTE", "TERMINATE",
    /* 180 */ "RESTART", "HELP", "GET.BAR", "PRODUCT", "FACT", "GET.CELL", "GET.WORKSPACE",
              "GET.WINDOW", "GET.DOCUMENT", "DPRODUCT",
    /* 190 */ "ISNONTEXT", "GET.NOTE", "NOTE", "STDEVP", "VARP", "DSTDEVP", "DVARP", "TRUNC",
              "ISLOGICAL", "DCOUNTA",
    /* 200 */ "DELETE.BAR", "UNREGISTER", "", "", "USDOLLAR", "FINDB", "SEARCHB", "REPLACEB",
              "LEFTB", "RIGHTB",
    /* 210 */ "MIDB", "LENB", "ROUNDUP", "ROUNDDOWN", "ASC", "DBCS", "RANK", "", "", "ADDRESS",
    /* 220 */ "DAYS360", "TODAY", "VDB", "ELSE", "ELSE.IF", "END.IF", "FOR.CELL", "MEDIAN",
              "SUMPRODUCT", "SINH",
    /* 230 */ "COSH", "TANH", "ASINH", "ACOSH", "ATANH", "DGET", "CREATE.OBJECT", "VOLATILE",
              "LAST.ERROR", "CUSTOM.UNDO",
    /* 240 */ "CUSTOM.REPEAT", "FORMULA.CONVERT", "GET.LINK.INFO", "TEXT.BOX", "INFO", "GROUP",
              "GET.OBJECT", "DB", "PAUSE", "",
    /* 250 */ "", "RESUME", "FREQUENCY", "ADD.TOOLBAR", "DELETE.TOOLBAR", "User", "RESET.TOOLBAR",
              "EVALUATE", "GET.TOOLBAR", "GET.TOOL",
    /* 260 */ "SPELLING.CHECK", "ERROR.TYPE", "APP.TITLE", "WINDOW.TITLE", "SAVE.TOOLBAR",
              "ENABLE.TOOL", "PRESS.TOOL", "REGISTER.ID", "GET.WORKBOOK", "AVEDEV",
    /* 270 */ "BETADIST", "GAMMALN", "BETAINV", "BINOMDIST", "CHIDIST", "CHIINV", "COMBIN",
              "CONFIDENCE", "CRITBINOM", "EVEN",
    /* 280 */ "EXPONDIST", "FDIST", "FINV", "FISHER", "FISHERINV", "FLOOR", "GAMMADIST", "GAMMAINV",
              "CEILING", "HYPGEOMDIST",
    /* 290 */ "LOGNORMDIST", "LOGINV", "NEGBINOMDIST", "NORMDIST", "NORMSDIST", "NORMINV",
              "NORMSINV", "STANDARDIZE", "ODD", "PERMUT",
    /* 300 */ "POISSON", "TDIST", "WEIBULL", "SUMXMY2", "SUMX2MY2", "SUMX2PY2", "CHITEST", "CORREL",
              "COVAR", "FORECAST",
    /* 310 */ "FTEST", "INTERCEPT", "PEARSON", "RSQ", "STEYX", "SLOPE", "TTEST", "PROB", "DEVSQ",
              "GEOMEAN",
    /* 320 */ "HARMEAN", "SUMSQ", "KURT", "SKEW", "ZTEST", "LARGE", "SMALL", "QUARTILE",
              "PERCENTILE", "PERCENTRANK",
    /* 330 */ "MODE", "TRIMMEAN", "TINV", "", "MOVIE.COMMAND", "GET.MOVIE", "CONCATENATE", "POWER",
              "PIVOT.ADD.DATA", "GET.PIVOT.TABLE",
    /* 340 */ "GET.PIVOT.FIELD", "GET.PIVOT.ITEM", "RADIANS", "DEGREES", "SUBTOTAL", "SUMIF",
              "COUNTIF", "COUNTBLANK", "SCENARIO.GET", "OPTIONS.LISTS.GET",
    /* 350 */ "ISPMT", "DATEDIF", "DATESTRING", "NUMBERSTRING", "ROMAN", "OPEN.DIALOG",
              "SAVE.DIALOG", "VIEW.GET", "GETPIVOTDATA", "HYPERLINK",
    /* 360 */ "PHONETIC", "AVERAGEA", "MAXA", "MINA", "STDEVPA", "VARPA", "STDEVA", "VARA",
              "BAHTTEXT", "THAIDAYOFWEEK",
    /* 370 */ "THAIDIGIT", "THAIMONTHOFYEAR", "THAINUMSOUND", "THAINUMSTRING", "THAISTRINGLENGTH",
              "ISTHAIDIGIT", "ROUNDBAHTDOWN", "ROUNDBAHTUP", "THAIYEAR", "RTD",
    /* 380 */ "CUBEVALUE", "CUBEMEMBER", "CUBEMEMBERPROPERTY", "CUBERANKEDMEMBER", "HEX2BIN",
              "HEX2DEC", "HEX2OCT", "DEC2BIN", "DEC2HEX", "DEC2OCT",
    /* 390 */ "OCT2BIN", "OCT2HEX", "OCT2DEC", "BIN2DEC", "BIN2OCT", "BIN2HEX", "IMSUB", "IMDIV",
              "IMPOWER", "IMABS",
    /* 400 */ "IMSQRT", "IMLN", "IMLOG2", "IMLOG10", "IMSIN", "IMCOS", "IMEXP", "IMARGUMENT",
              "IMCONJUGATE", "IMAGINARY",
    /* 410 */ "IMREAL", "COMPLEX", "IMSUM", "IMPRODUCT", "SERIESSUM", "FACTDOUBLE", "SQRTPI",
              "QUOTIENT", "DELTA", "GESTEP",
    /* 420 */ "ISEVEN", "ISODD", "MROUND", "ERF", "ERFC", "BESSELJ", "BESSELK", "BESSELY",
              "BESSELI", "XIRR",
    /* 430 */ "XNPV", "PRICEMAT", "YIELDMAT", "INTRATE", "RECEIVED", "DISC", "PRICEDISC",
              "YIELDDISC", "TBILLEQ", "TBILLPRICE",
    /* 440 */ "TBILLYIELD", "PRICE", "YIELD", "DOLLARDE", "DOLLARFR", "NOMINAL", "EFFECT",
              "CUMPRINC", "CUMIPMT", "EDATE",
    /* 450 */ "EOMONTH", "YEARFRAC", "COUPDAYBS", "COUPDAYS", "COUPDAYSNC", "COUPNCD", "COUPNUM",
              "COUPPCD", "DURATION", "MDURATION",
    /* 460 */ "ODDLPRICE", "ODDLYIELD", "ODDFPRICE", "ODDFYIELD", "RANDBETWEEN", "WEEKNUM",
              "AMORDEGRC", "AMORLINC", "CONVERT", "ACCRINT",
    /* 470 */ "ACCRINTM", "WORKDAY", "NETWORKDAYS", "GCD", "MULTINOMIAL", "LCM", "FVSCHEDULE",
              "CUBEKPIMEMBER", "CUBESET", "CUBESETCOUNT",
    /* 480 */ "IFERROR", "COUNTIFS", "SUMIFS", "AVERAGEIF", "AVERAGEIFS",
};
// clang-format on
static_assert(std::size(kNames) == kFunctionCount);

// By function number. The counts of the functions of variable arity only matter for a PtgFunc
// that names one, which a well-formed formula never does (they are called with PtgFuncVar).
// clang-format off
constexpr std::uint8_t kArgCounts[] = {
    /*   0 */ 255, 3, 1, 1, 255, 255, 255, 255, 1, 1, 0, 254, 255, 2, 3, 1, 1, 1, 1, 0,
    /*  20 */ 1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 2, 3, 1, 1, 0, 0, 255, 255, 1, 2,
    /*  40 */ 3, 3, 3, 3, 3, 3, 255, 3, 2, 4, 4, 4, 4, 1, 1, 1, 5, 5, 5, 5,
    /*  60 */ 6, 3, 2, 0, 3, 3, 3, 1, 1, 1, 2, 1, 1, 1, 0, 1, 1, 1, 5, 2,
    /*  80 */ 2, 3, 3, 1, 2, 0, 1, 1, 2, 0, 1, 2, 4, 2, 0, 0, 1, 2, 1, 1,
    /* 100 */ 255, 4, 4, 2, 7, 1, 1, 2, 2, 2, 4, 1, 1, 1, 1, 2, 2, 2, 1, 4,
    /* 120 */ 4, 1, 3, 1, 3, 2, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 2, 2, 2, 2,
    /* 140 */ 1, 1, 3, 4, 5, 3, 2, 2, 2, 255, 255, 1, 4, 5, 5, 5, 5, 1, 3, 4,
    /* 160 */ 3, 1, 1, 1, 1, 2, 2, 6, 6, 255, 2, 4, 1, 0, 0, 2, 2, 3, 2, 1,
    /* 180 */ 1, 1, 4, 255, 1, 2, 1, 2, 2, 3, 1, 3, 4, 255, 255, 3, 3, 2, 1, 3,
    /* 200 */ 1, 1, 0, 0, 2, 3, 3, 4, 2, 2, 3, 1, 2, 2, 1, 1, 3, 0, 0, 5,
    /* 220 */ 3, 0, 7, 0, 1, 0, 3, 255, 255, 1, 1, 1, 1, 1, 1, 3, 255, 1, 0, 2,
    /* 240 */ 3, 5, 4, 4, 1, 0, 5, 5, 1, 0, 0, 1, 2, 4, 1, 255, 1, 1, 2, 3,
    /* 260 */ 3, 1, 1, 1, 2, 3, 3, 3, 2, 255, 5, 1, 5, 4, 2, 2, 2, 3, 3, 1,
    /* 280 */ 3, 3, 3, 1, 1, 2, 4, 3, 2, 4, 3, 3, 3, 4, 1, 3, 1, 3, 1, 2,
    /* 300 */ 3, 3, 4, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 4, 4, 255, 255,
    /* 320 */ 255, 255, 255, 255, 3, 2, 2, 2, 2, 3, 255, 2, 2, 0, 3, 2, 255, 2, 9, 2,
    /* 340 */ 3, 4, 1, 1, 255, 3, 2, 1, 2, 1, 4, 3, 1, 2, 2, 4, 5, 2, 128, 2,
    /* 360 */ 1, 255, 255, 255, 255, 255, 255, 255, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 255,
    /* 380 */ 255, 3, 3, 4, 2, 1, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 1,
    /* 400 */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 255, 255, 4, 1, 1, 2, 2, 2,
    /* 420 */ 1, 1, 2, 2, 1, 2, 2, 2, 2, 3, 3, 6, 6, 5, 5, 5, 5, 5, 3, 3,
    /* 440 */ 3, 7, 7, 2, 2, 2, 2, 6, 6, 2, 2, 3, 4, 4, 4, 4, 4, 4, 6, 6,
    /* 460 */ 8, 8, 9, 9, 2, 2, 7, 7, 3, 8, 5, 3, 3, 255, 255, 255, 2, 4, 5, 1,
    /* 480 */ 2, 128, 129, 3, 129,
};
// clang-format on
static_assert(std::size(kArgCounts) == kFunctionCount);

}  // namespace

// The optional separates two outcomes that a caller must keep apart. A number past the table gives
// nothing, which the token reader reports as an unknown function, while an unassigned number such
// as 202 gives an optional that holds the empty name, passes the reader's test and is written as a
// call without a name. To learn whether the number was in range, test the optional and not the
// emptiness of the text. The view points to a string literal, so it stays valid for the whole run
// and the caller has nothing to free.
std::optional<std::string_view> function_name(std::uint16_t index) {
  // The index comes from the formula's bytes and may be any 16-bit value, up to 65535, so this
  // test must stand before the array access. The last number let through is 484; 485 equals
  // kFunctionCount and is refused. The type is unsigned, so no test for a negative value is
  // needed.
  if (index >= kFunctionCount) return std::nullopt;
  // The position is the number: index 27 reads the eighth entry of the row marked 20, "ROUND". The
  // static_assert after the table checks its length and not its order, so a dropped entry, or two
  // literals that merge for want of a comma, stops the build, while two swapped names compile and
  // give wrong text. A new function goes at the end, with an entry in both tables and a larger
  // kFunctionCount.
  return kNames[index];
}

// A PtgFunc token carries no count, so the number returned here decides how many operands
// `on_func` takes off the stack. For 31, MID, it is 3: with the operands A1, 2 and 4 on the stack,
// the call becomes MID(A1,2,4). A count too small would leave operands behind, and one too large
// would take operands that belong to the expression around the call, or fail when the stack runs
// short. PtgFuncVar does not come here, since it stores its own count.
std::optional<std::uint8_t> function_arg_count(std::uint16_t index) {
  // The same bound as in `function_name`, over a table asserted to have the same length. `on_func`
  // gains from this: once a count has come back for an index, the name lookup for that index
  // succeeds too.
  if (index >= kFunctionCount) return std::nullopt;
  // 255 goes back as a plain number and `on_func` gives it no special treatment: a PtgFunc that
  // names SUM, number 4, asks for 255 operands and ends in TooFewOperands unless the stack really
  // holds that many. 0 is a real count, held by PI (19) and TODAY (221), but the unassigned
  // numbers hold it as well, so it cannot serve to recognise them. Entries are unsigned bytes, so
  // a count above 255 does not fit.
  return kArgCounts[index];
}

}  // namespace workbook_reader::formula
