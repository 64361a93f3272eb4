#!/usr/bin/env python3
"""Extracts the AV1 normative constant tables from the AV1 bitstream text
(markdown) into Source/Lib/Codec/common/av1_tables.h and av1_tables.cpp.

Usage: tools/extract_av1_tables.py [--check] [AV1_TEXT_DIR]
AV1_TEXT_DIR defaults to ../shared/av1-spec relative to the repository root.
--check writes nothing and fails when the committed files differ from what
the text gives.

Every `Name[ dims ] = { ... }` array inside a code block of the text becomes a
C array of the same name, its element type the narrowest exact integer type
unless TYPE_OVERRIDES says otherwise. Symbolic values resolve first to the
enumerators of our own headers (emitted by name), then to the constants and
the value tables of the text (emitted as numbers). A few tables are derived
from extracted ones (block sides, inverse scans); each table's FNV-1a checksum
goes into a registry that the unit tests recompute.
"""

import ast
import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CODEC = os.path.join(ROOT, "Source", "Lib", "Codec")
OUT_DIR = os.path.join(CODEC, "common")
OUR_HEADERS = ["transform/txfm_common.h", "common/definitions.h", "prediction/convolve_params.h"]

# Tables whose element type is fixed by how the encoder uses them rather than
# by their value range.
TYPE_OVERRIDES = {
    # Kernels gather the transform sides and their logs as 32-bit words.
    "Tx_Width": "int32_t",
    "Tx_Height": "int32_t",
    "Tx_Width_Log2": "int32_t",
    "Tx_Height_Log2": "int32_t",
    # Filter taps are int16 everywhere (the warp kernels read rows of int16).
    "Warped_Filters": "int16_t",
    "Subpel_Filters": "int16_t",
    "Upscale_Filter": "int16_t",
}

# Tables the kernels address by alignment: the filter tables are 16 phases of
# 16 bytes each, found from a phase's address by clearing its low 8 bits.
ALIGNMENT = {"Subpel_Filters": 256}

# Tables declared in definitions.h rather than in av1_tables.h.
DECLARED_IN_DEFINITIONS = {
    "Num_4x4_Blocks_Wide", "Num_4x4_Blocks_High", "Mi_Width_Log2", "Mi_Height_Log2",
    "Block_Width", "Block_Height", "Max_Tx_Size_Rect", "Max_Tx_Depth", "Subsampled_Size",
    "Tx_Width", "Tx_Height", "Tx_Width_Log2", "Tx_Height_Log2", "Tx_Size_Sqr",
    "Tx_Size_Sqr_Up", "Split_Tx_Size", "Adjusted_Tx_Size",
}

C_TYPES = [
    ("uint8_t", 0, 255), ("int8_t", -128, 127), ("uint16_t", 0, 65535),
    ("int16_t", -32768, 32767), ("uint32_t", 0, 2**32 - 1), ("int32_t", -2**31, 2**31 - 1),
]
TYPE_CODE = {"uint8_t": 0, "int8_t": 1, "uint16_t": 2, "int16_t": 3, "uint32_t": 4, "int32_t": 5}

SCAN_RE = re.compile(r"^(Default|Mrow|Mcol)_Scan_(\d+x\d+)$")


class ExtractError(Exception):
    pass


def read_our_enums():
    """Enumerator -> value from the enums of our own headers."""
    values = {}
    for name in OUR_HEADERS:
        text = open(os.path.join(CODEC, name)).read()
        text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
        for body in re.findall(r"typedef\s+enum\s+\w*\s*\{(.*?)\}", text, flags=re.S):
            nxt = 0
            for item in body.split(","):
                item = item.strip()
                if not item:
                    continue
                m = re.match(r"^(\w+)\s*(?:=\s*(.+))?$", item)
                if not m:
                    raise ExtractError("cannot read enumerator '%s' in %s" % (item, name))
                value = evaluate(m.group(2), values) if m.group(2) else nxt
                values[m.group(1)] = value
                nxt = value + 1
    return values


def read_constants(av1_dir):
    """Constants of the symbol list, and names given values in markdown tables."""
    constants = {}
    for line in open(os.path.join(av1_dir, "03.symbols.md")):
        m = re.match(r"\|\s*`(\w+)`\s*\|([^|]*)\|", line)
        if m:
            # Values may be expressions, with markdown escapes ("1\<\<6").
            constants[m.group(1)] = evaluate(m.group(2).replace("\\", ""), constants)
    # Value tables of the semantics and processes: a name takes the number in
    # the cell just before it, else the one just after it. Names given two
    # different values are ambiguous and must not be used by a table.
    named, ambiguous = {}, set()
    for path in sorted(glob.glob(os.path.join(av1_dir, "*.md"))):
        for line in open(path):
            if not line.startswith("|"):
                continue
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            for i, cell in enumerate(cells):
                if not re.fullmatch(r"[A-Z][A-Z0-9_]*[A-Z0-9]", cell) or cell in constants:
                    continue
                value = None
                if i > 0 and re.fullmatch(r"-?\d+", cells[i - 1]):
                    value = int(cells[i - 1])
                elif i + 1 < len(cells) and re.fullmatch(r"-?\d+", cells[i + 1]):
                    value = int(cells[i + 1])
                if value is None:
                    continue
                if cell in named and named[cell] != value:
                    ambiguous.add(cell)
                named[cell] = value
    for cell in ambiguous:
        del named[cell]
    return constants, named, ambiguous


def evaluate(expr, symbols):
    """Integer value of a C constant expression over known symbols."""
    def ev(node):
        if isinstance(node, ast.Expression):
            return ev(node.body)
        if isinstance(node, ast.Constant) and isinstance(node.value, int):
            return node.value
        if isinstance(node, ast.Name):
            if node.id not in symbols:
                raise ExtractError("unknown symbol '%s' in '%s'" % (node.id, expr))
            return symbols[node.id]
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.USub):
            return -ev(node.operand)
        if isinstance(node, ast.BinOp):
            a, b = ev(node.left), ev(node.right)
            ops = {ast.Add: lambda: a + b, ast.Sub: lambda: a - b, ast.Mult: lambda: a * b,
                   ast.LShift: lambda: a << b, ast.RShift: lambda: a >> b}
            if type(node.op) in ops:
                return ops[type(node.op)]()
        raise ExtractError("unsupported expression '%s'" % expr)
    return ev(ast.parse(expr.strip(), mode="eval"))


def code_blocks(av1_dir):
    """(file, first line number, text) of every ~~~~~ code block."""
    for path in sorted(glob.glob(os.path.join(av1_dir, "*.md"))):
        lines = open(path).read().split("\n")
        inside, start, cur = False, 0, []
        for number, line in enumerate(lines, 1):
            if line.strip().startswith("~~~~~"):
                if inside:
                    yield os.path.basename(path), start, "\n".join(cur)
                inside, start, cur = not inside, number + 1, []
            elif inside:
                cur.append(line)


TABLE_RE = re.compile(r"^\s*([A-Z][A-Za-z0-9_]*)\s*((?:\[[^\]]*\]\s*)+)=\s*\{", re.M)


def split_missing_commas(expr):
    """Splits 'A B' (two operands with no operator between them) into 'A', 'B':
    the text drops a comma in one place (Split_Tx_Size) and means a list."""
    parts = re.split(r"(?<=[\w)])\s+(?=[\w(])", expr.strip())
    if len(parts) > 1:
        sys.stderr.write("note: missing comma read as a separator in '%s'\n" % " ".join(expr.split()))
    return [" ".join(p.split()) for p in parts]


def parse_body(text, start):
    """Nested lists of the value expressions of the brace group at text[start]."""
    stack, expr = [], ""
    for ch in text[start:]:
        if ch in "{},":
            if expr.strip():
                if not stack:
                    raise ExtractError("value outside braces")
                stack[-1].extend(split_missing_commas(expr))
            expr = ""
            if ch == "{":
                node = []
                if stack:
                    stack[-1].append(node)
                stack.append(node)
            elif ch == "}":
                node = stack.pop()
                if not stack:
                    return node
        else:
            expr += ch
    raise ExtractError("unbalanced braces")


def check_shape(node, dims, name):
    if not dims:
        raise ExtractError("%s: too deeply nested" % name)
    if len(node) != dims[0]:
        raise ExtractError("%s: %d entries where %d are declared" % (name, len(node), dims[0]))
    if len(dims) == 1:
        if any(isinstance(v, list) for v in node):
            raise ExtractError("%s: nested braces in the last dimension" % name)
        return list(node)
    flat = []
    for sub in node:
        if not isinstance(sub, list):
            raise ExtractError("%s: value where a brace group is expected" % name)
        flat.extend(check_shape(sub, dims[1:], name))
    return flat


class Table:
    def __init__(self, name, dims, dim_text, tokens, origin):
        self.name, self.dims, self.dim_text, self.tokens, self.origin = name, dims, dim_text, tokens, origin
        self.values = None
        self.symbolic = False
        self.ctype = None


def extract(av1_dir):
    enums = read_our_enums()
    constants, named, ambiguous = read_constants(av1_dir)
    dim_symbols = dict(constants)
    dim_symbols.update(named)
    # Our enumerators win: BLOCK_INVALID, for one, is 255 here.
    value_symbols = dict(dim_symbols)
    value_symbols.update(enums)
    tables = {}
    for fname, line0, block in code_blocks(av1_dir):
        clean = re.sub(r"//[^\n]*|/\*.*?\*/", "", block, flags=re.S)
        for m in TABLE_RE.finditer(clean):
            name = m.group(1)
            dim_text = re.findall(r"\[([^\]]*)\]", m.group(2))
            dims = [evaluate(d, dim_symbols) for d in dim_text]
            origin = "%s:%d" % (fname, line0 + clean[:m.start()].count("\n"))
            try:
                body = parse_body(clean, m.end() - 1)
            except ExtractError as e:
                raise ExtractError("%s (%s): %s" % (name, origin, e))
            if name in tables:
                raise ExtractError("%s defined twice (%s, %s)" % (name, tables[name].origin, origin))
            tables[name] = Table(name, dims, [d.strip() for d in dim_text], check_shape(body, dims, name), origin)
    for t in tables.values():
        vals = []
        for tok in t.tokens:
            if tok in enums:
                t.symbolic = True
            for ident in re.findall(r"[A-Za-z_]\w*", tok):
                if ident in ambiguous and ident not in enums:
                    raise ExtractError("%s: '%s' has more than one value in the text" % (t.name, ident))
            try:
                vals.append(evaluate(tok, value_symbols))
            except ExtractError as e:
                raise ExtractError("%s: %s" % (t.name, e))
        t.values = vals
    return tables, enums


def derive(tables):
    """Tables the encoder needs that follow from extracted ones."""
    out = []
    for wide, side in (("Num_4x4_Blocks_Wide", "Block_Width"), ("Num_4x4_Blocks_High", "Block_Height")):
        src = tables[wide]
        t = Table(side, src.dims, src.dim_text, None, "4 x " + wide)
        t.values = [4 * v for v in src.values]
        out.append(t)
    for name in sorted(tables):
        m = SCAN_RE.match(name)
        if not m:
            continue
        scan = tables[name].values
        if sorted(scan) != list(range(len(scan))):
            raise ExtractError("%s is not a permutation" % name)
        inverse = [0] * len(scan)
        for i, pos in enumerate(scan):
            inverse[pos] = i
        t = Table("%s_Iscan_%s" % (m.group(1), m.group(2)), tables[name].dims, tables[name].dim_text, None,
                  "inverse of " + name)
        t.values = inverse
        out.append(t)
    return out


def choose_type(t):
    if t.name in TYPE_OVERRIDES:
        ctype = TYPE_OVERRIDES[t.name]
    elif t.name.startswith("Default_") and t.name.endswith("_Cdf"):
        ctype = "uint16_t"
    elif SCAN_RE.match(t.name) or re.match(r"^(Default|Mrow|Mcol)_Iscan_", t.name):
        ctype = "int16_t"  # raster positions are signed 16-bit throughout the encoder
    else:
        lo, hi = min(t.values), max(t.values)
        ctype = next(c for c, a, b in C_TYPES if a <= lo and hi <= b)
    lo, hi = next((a, b) for c, a, b in C_TYPES if c == ctype)
    if not all(lo <= v <= hi for v in t.values):
        raise ExtractError("%s does not fit %s" % (t.name, ctype))
    return ctype


def fnv1a32(values):
    """FNV-1a over each value as 4 little-endian bytes of its 32-bit two's complement."""
    h = 0x811C9DC5
    for v in values:
        for byte in (v & 0xFFFFFFFF).to_bytes(4, "little"):
            h = ((h ^ byte) * 0x01000193) & 0xFFFFFFFF
    return h


def format_values(t, enums):
    """C initialiser text; enumerator names are kept where the text uses them."""
    names = {}
    if t.symbolic and t.tokens is not None:
        for tok in t.tokens:
            if tok in enums:
                names[enums[tok]] = tok
    cells = [names.get(v, str(v)) if t.symbolic and t.tokens is not None and t.tokens[i] in enums else str(v)
             for i, v in enumerate(t.values)]
    width = max(len(c) for c in cells)

    def block(offset, dims, indent):
        if len(dims) == 1:
            row = cells[offset:offset + dims[0]]
            per_line = max(1, min(dims[0], 96 // (width + 2)))
            lines = [", ".join(c.rjust(width) for c in row[i:i + per_line]) for i in range(0, len(row), per_line)]
            if len(lines) == 1:
                return "{ " + lines[0] + " }"
            pad = " " * (indent + 2)
            return "{\n" + ",\n".join(pad + line for line in lines) + "\n" + " " * indent + "}"
        step = 1
        for d in dims[1:]:
            step *= d
        pad = " " * (indent + 2)
        parts = [pad + block(offset + i * step, dims[1:], indent + 2) for i in range(dims[0])]
        return "{\n" + ",\n".join(parts) + "\n" + " " * indent + "}"

    return block(0, t.dims, 0)


def declaration(t):
    dims = "".join("[%d]" % d for d in t.dims)
    return "extern const %s %s%s;" % (t.ctype, t.name, dims)


HEADER_NOTE = """/*
 * Generated by tools/extract_av1_tables.py from the AV1 bitstream text; do not
 * edit. Re-run the script to re-create it.
%s */
"""


def generate(av1_dir):
    tables, enums = extract(av1_dir)
    all_tables = [tables[n] for n in sorted(tables)] + derive(tables)
    all_tables.sort(key=lambda t: t.name)
    for t in all_tables:
        t.ctype = choose_type(t)

    h = [HEADER_NOTE % (
        " *\n"
        " * The AV1 normative tables under their AV1 names, with the AV1 dimensions\n"
        " * in the comments. The default CDFs (Default_*_Cdf) are stored exactly as\n"
        " * the AV1 text gives them: in the plain (non-inverted) 15-bit form, each\n"
        " * row rising to 32768 and followed by one 0 (the adaptation counter slot).\n"
        " * Default_/Mrow_/Mcol_Iscan_* are the inverses of the scans (raster\n"
        " * position -> scan index); Block_Width/Block_Height are 4 x\n"
        " * Num_4x4_Blocks_Wide/High. The block and transform geometry tables are\n"
        " * declared in definitions.h.\n")]
    h.append("#ifndef RYX_AV1_TABLES_H\n#define RYX_AV1_TABLES_H\n\n#include <stdint.h>\n\n"
             "#include \"common/definitions.h\"\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n")
    for t in all_tables:
        if t.name in DECLARED_IN_DEFINITIONS:
            continue
        av1_dims = "".join("[%s]" % d for d in t.dim_text)
        plain = "".join("[%d]" % d for d in t.dims)
        h.append(declaration(t) + (" /* %s */\n" % av1_dims if av1_dims != plain else "\n"))
    h.append("""
/* One entry per table above and in definitions.h: its values' FNV-1a checksum
 * (each value as the 4 little-endian bytes of its 32-bit two's complement). */
typedef struct Av1TableInfo {
    const char *name;
    const void *data;
    uint32_t    count;      /* number of values */
    uint32_t    row_length; /* the last dimension */
    uint8_t     value_type; /* 0 uint8, 1 int8, 2 uint16, 3 int16, 4 uint32, 5 int32 */
    uint32_t    checksum;
} Av1TableInfo;

extern const Av1TableInfo av1_table_info[%d];

#ifdef __cplusplus
}
#endif

#endif
""" % len(all_tables))

    c = [HEADER_NOTE % "", "#include \"common/av1_tables.h\"\n\n"]
    for t in all_tables:
        dims = "".join("[%d]" % d for d in t.dims)
        align = "alignas(%d) " % ALIGNMENT[t.name] if t.name in ALIGNMENT else ""
        c.append("/* %s */\n%sconst %s %s%s = %s;\n\n"
                 % (t.origin, align, t.ctype, t.name, dims, format_values(t, enums)))
    c.append("const Av1TableInfo av1_table_info[%d] = {\n" % len(all_tables))
    for t in all_tables:
        c.append("    { \"%s\", %s, %d, %d, %d, 0x%08Xu },\n"
                 % (t.name, t.name, len(t.values), t.dims[-1], TYPE_CODE[t.ctype], fnv1a32(t.values)))
    c.append("};\n")
    return "".join(h), "".join(c)


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    check = len(args) != len(sys.argv) - 1
    av1_dir = args[0] if args else os.path.join(ROOT, "..", "shared", "av1-spec")
    if not os.path.isdir(av1_dir):
        sys.exit("no AV1 text at %s" % av1_dir)
    try:
        header, source = generate(av1_dir)
    except ExtractError as e:
        sys.exit("extract_av1_tables: %s" % e)
    outputs = ((os.path.join(OUT_DIR, "av1_tables.h"), header), (os.path.join(OUT_DIR, "av1_tables.cpp"), source))
    if check:
        stale = [path for path, text in outputs if not os.path.exists(path) or open(path).read() != text]
        if stale:
            sys.exit("out of date (re-run tools/extract_av1_tables.py): %s" % ", ".join(stale))
        print("av1_tables.h and av1_tables.cpp are up to date")
        return
    for path, text in outputs:
        with open(path, "w") as f:
            f.write(text)
    print("wrote %s and %s" % (outputs[0][0], outputs[1][0]))


if __name__ == "__main__":
    main()
