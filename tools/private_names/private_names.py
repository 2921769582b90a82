#!/usr/bin/env python3
"""Lists the names each application unit keeps to itself and fails when two units share one.

The application is compiled several units to a file (a unity build), so a name private to one
unit (declared in an anonymous namespace, `static` at namespace scope, or a constant there) meets
the private names of the units batched with it: two definitions of one name stop the build, and a name in an
enclosing namespace can be hidden by the other unit's, so a call binds to a function its own
file never declared. Which units share a file depends on where a file falls in the source list,
so every unit is held to the rule against every other one.

A name a unit defines at namespace scope outside an anonymous namespace is held to the same
rule: names shared between units are declared in headers, so a type, an alias, a variable or an
`inline` function that a source file defines is its own. Two units each defining `struct Cell`
stop the build when batched together, and in different batches leave the program with two
definitions of one name that nothing reports. Non-inline functions are left to the linker, which
reports two definitions of one.

The units are read as text: comments, literals and preprocessor lines are skipped, brackets are
matched, and the declarations directly in an anonymous namespace and those starting with `static`
at namespace scope are read for the names they declare: functions, variables and constants,
classes, structs, unions, enums and the enumerators of plain enums, and type and namespace
aliases. Elsewhere at namespace scope the names a declaration defines are read: classes, structs,
unions and enums with their body (not a declaration of one), the enumerators of plain enums, type
and namespace aliases, variables (not those declared `extern`), and functions declared `inline`,
`constexpr` or `consteval` and function templates (not specializations). Function and class
bodies are never looked into. Operators, and members defined out of their class (`Type::name`),
declare no new name and are left out.

A using-directive (`using namespace name;`) at namespace scope, anonymous or not, reaches every
unit after it in its batch, where it can make an unqualified name mean another one without an
error; each one is reported. Inside a function body it keeps to the function.

    private_names.py [--list] [--root DIR] (--units FILE | UNIT...)

UNIT is a source file; --units names a file listing them, one a line. With --list every private
name is printed with the units that declare it. The exit status is 1 when a name is declared in
two units or a unit has a using-directive at namespace scope, 2 on a usage or reading error.
"""

import argparse
import collections
import os
import re
import sys

_TOKEN = re.compile(
    r"""
      (?P<space>\s+)
    | (?P<comment>//[^\n]*|/\*.*?\*/)
    | (?P<raw>(?:u8|u|U|L)?R"(?P<delimiter>[^()\\\s]{0,16})\(.*?\)(?P=delimiter)")
    | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
    | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
    | (?P<number>\.?[0-9](?:[eEpP][+-]|'(?=\w)|[\w.])*)
    | (?P<identifier>[A-Za-z_]\w*)
    | (?P<punctuator>::|->\*?|\.\.\.|<=>|<<=|>>=|[-+*/%^&|<>=!]=|&&|\|\||<<|>>|\+\+|--|\#\#|.)
    """,
    re.S | re.X,
)

_OPENERS = {"(": ")", "[": "]", "{": "}"}
_CLOSERS = {")", "]", "}"}

# Words that can stand where a declared name would but never are one.
_KEYWORDS = frozenset(
    """alignas alignof asm auto bool break case catch char char8_t char16_t char32_t class const
    consteval constexpr constinit const_cast continue co_await co_return co_yield decltype default
    delete do double dynamic_cast else enum explicit export extern false final float for friend goto
    if inline int long mutable namespace new noexcept nullptr operator override private protected
    public register reinterpret_cast requires return short signed sizeof static static_assert
    static_cast struct switch template this thread_local throw true try typedef typeid typename union
    unsigned using virtual void volatile wchar_t while""".split()
)
# Words that can come before a declaration's type.
_SPECIFIERS = frozenset({"static", "inline", "constexpr", "consteval", "constinit", "const", "thread_local", "extern"})
# A parenthesis after one of these belongs to it, not to a declarator.
_PAREN_TAKERS = frozenset({"decltype", "alignas", "noexcept", "__attribute__", "__declspec", "requires", "explicit"})


class Token:
    __slots__ = ("text", "kind", "line")

    def __init__(self, text, kind, line):
        self.text, self.kind, self.line = text, kind, line

    def __repr__(self):
        return f"Token({self.text!r}, line {self.line})"


class Group:
    """A bracketed run of tokens, `(...)`, `[...]` or `{...}`, seen from outside as one item."""

    __slots__ = ("opener", "items", "line")

    def __init__(self, opener, items, line):
        self.opener, self.items, self.line = opener, items, line

    text = property(lambda self: self.opener)
    kind = "group"


def tokens(source):
    """The code tokens of a source text: no spaces, comments, literals' contents or directives."""
    result = []
    line = 1
    at_line_start = True
    in_directive = False
    previous_text = ""
    for match in _TOKEN.finditer(source):
        kind = match.lastgroup if match.lastgroup != "delimiter" else "raw"
        text = match.group()
        if kind == "space" or kind == "comment":
            # A directive ends at the first line break not escaped by a backslash.
            if kind == "space" and "\n" in text:
                if in_directive and not (previous_text == "\\" and text.startswith("\n")):
                    in_directive = False
                at_line_start = True
            line += text.count("\n")
            continue
        if in_directive:
            previous_text = text
            line += text.count("\n")
            continue
        if text == "#" and at_line_start:
            in_directive = True
            previous_text = text
            continue
        at_line_start = False
        if kind in ("raw", "string", "char"):
            kind = "literal"
        result.append(Token(text, kind, line))
        line += text.count("\n")
    return result


class _Reader:
    def __init__(self, items):
        self.items, self.at = items, 0

    def done(self):
        return self.at >= len(self.items)

    def peek(self):
        return self.items[self.at] if self.at < len(self.items) else None

    def take(self):
        item = self.items[self.at]
        self.at += 1
        return item


def _group(reader):
    """Reads one bracketed group whose opener the reader stands on."""
    opener = reader.take()
    items = []
    while not reader.done():
        item = reader.peek()
        if item.text in _OPENERS:
            items.append(_group(reader))
        elif item.text in _CLOSERS:
            reader.take()
            break
        else:
            items.append(reader.take())
    return Group(opener.text, items, opener.line)


def _is_identifier(item):
    return item is not None and item.kind == "identifier" and item.text not in _KEYWORDS


def _top_level(items):
    """Yields (index, item, angle depth) for a declaration's items, following template brackets."""
    depth = 0
    for index, item in enumerate(items):
        if item.text == "<" and index > 0 and (items[index - 1].kind == "identifier" or items[index - 1].text == "template"):
            depth += 1
        elif item.text == ">" and depth > 0:
            depth -= 1
        elif item.text == ">>" and depth > 0:
            depth = max(0, depth - 2)
        yield index, item, depth


def _strip_prefix(items):
    """Drops template headers and attributes from the front of a declaration."""
    at = 0
    while at < len(items):
        item = items[at]
        if item.text == "template" and at + 1 < len(items) and items[at + 1].text == "<":
            depth, at = 0, at + 1
            while at < len(items):
                text = items[at].text
                depth += {"<": 1, ">": -1, ">>": -2}.get(text, 0)
                at += 1
                if depth <= 0:
                    break
        elif isinstance(item, Group) and item.opener == "[" and len(item.items) == 1 and getattr(item.items[0], "opener", "") == "[":
            at += 1
        elif item.text in ("alignas", "__attribute__") and at + 1 < len(items) and isinstance(items[at + 1], Group):
            at += 2
        else:
            break
    return items[at:]


def _enumerators(body):
    names, expect_name = [], True
    for _, item, depth in _top_level(body.items):
        if depth == 0 and item.text == ",":
            expect_name = True
        elif expect_name and _is_identifier(item):
            names.append((item.text, "enumerator", item.line))
            expect_name = False
        elif expect_name and isinstance(item, Group) and item.opener == "[":
            continue  # an attribute
        else:
            expect_name = False
    return names


def _declarator_name(segment):
    """The name one declarator declares: `kind name`, `name(args)`, `name[3]`, `name{...}`."""
    candidate = None
    for index, item, depth in _top_level(segment):
        if depth > 0:
            continue
        if isinstance(item, Group):
            previous = segment[index - 1] if index > 0 else None
            if item.opener == "(" and previous is not None and previous.text in _PAREN_TAKERS:
                continue
            if item.opener == "(" and candidate is None and item.items and item.items[0].text in ("*", "&", "&&"):
                inner = [i for i in item.items if _is_identifier(i)]  # a pointer to function: (*name)(...)
                return (inner[-1], "variable") if inner else (None, None)
            if item.opener == "[" and item.items and getattr(item.items[0], "opener", "") == "[":
                continue  # an attribute
            if candidate is None:
                return None, None
            kind = "function" if item.opener == "(" else "variable"
            return candidate, kind
        if item.text in ("=", ":"):
            break
        if item.text == "operator":
            return None, None
        if _is_identifier(item):
            previous = segment[index - 1] if index > 0 else None
            qualified = previous is not None and previous.text == "::"
            candidate = None if qualified else item
        elif item.text not in ("*", "&", "&&", "const", "volatile", "constexpr") and item.kind != "identifier":
            candidate = None
    return (candidate, "variable") if candidate is not None else (None, None)


def declared_names(declaration):
    """The (name, kind, line) a declaration at namespace scope declares, as items (groups folded)."""
    items = _strip_prefix(declaration)
    while items and items[-1].text == ";":
        items = items[:-1]
    if not items:
        return []
    head = items[0].text
    if head in ("static_assert", "friend") or (head == "using" and len(items) > 1 and items[1].text == "namespace"):
        return []
    if head == "namespace":
        return [(items[1].text, "namespace alias", items[1].line)] if len(items) > 1 and _is_identifier(items[1]) else []
    if head == "using":
        if len(items) > 2 and _is_identifier(items[1]) and items[2].text == "=":
            return [(items[1].text, "type alias", items[1].line)]
        return []  # a using-declaration names something declared elsewhere
    if head == "typedef":
        names = []
        for item in reversed(items):
            if isinstance(item, Group) and item.opener == "(" and item.items and item.items[0].text == "*":
                names = [i for i in item.items if _is_identifier(i)]
                break
            if _is_identifier(item):
                names = [item]
                break
        return [(names[-1].text, "type alias", names[-1].line)] if names else []
    specifiers = 0
    while specifiers < len(items) and items[specifiers].text in _SPECIFIERS:
        specifiers += 1
    rest = items[specifiers:]
    if rest and rest[0].text in ("class", "struct", "union", "enum"):
        found = _type_definition(rest)
        if found is not None:
            return found
    return _variables_or_functions(items)


def _type_definition(items):
    """Names of `struct Name {...}`, `enum [class] Name {...}`, `class Name;`; None when the words
    only name a type in a variable's declaration (`struct Name* pointer;`)."""
    is_enum = items[0].text == "enum"
    at = 1
    scoped = False
    if is_enum and at < len(items) and items[at].text in ("class", "struct"):
        scoped, at = True, at + 1
    while at < len(items) and (isinstance(items[at], Group) and items[at].opener == "[" or items[at].text == "alignas"):
        at += 1
    name = items[at] if at < len(items) and _is_identifier(items[at]) else None
    after = at + 1 if name is not None else at
    body_at = next((i for i in range(after, len(items)) if isinstance(items[i], Group) and items[i].opener == "{"), None)
    follows = items[after].text if after < len(items) else ";"
    if name is not None and follows in ("::", "<"):
        # `struct Outer::Inner {...}` or `struct hash<Key> {...}`: a member or a specialization
        # of a type declared elsewhere.
        return [] if body_at is not None else None
    if body_at is None and follows not in (";", ":", "final"):
        return None
    names = [(name.text, "enum" if is_enum else items[0].text, name.line)] if name is not None else []
    if body_at is not None:
        if is_enum and not scoped:
            names += _enumerators(items[body_at])
        if body_at + 1 < len(items):
            names += _variables_or_functions([Token("int", "identifier", 0)] + items[body_at + 1 :])
    return names


def _variables_or_functions(items):
    names = []
    segment, in_initializer = [], False
    for _, item, depth in _top_level(items):
        if depth == 0 and item.text == ",":
            if not in_initializer or segment:
                names.append(segment)
            segment, in_initializer = [], False
            continue
        if depth == 0 and item.text == ":" and not in_initializer:
            break  # a constructor's member initializers follow: no more declarators
        if depth == 0 and item.text == "=":
            in_initializer = True
        if not in_initializer:
            segment.append(item)
    names.append(segment)
    found = []
    for index, segment in enumerate(names):
        if index > 0:
            segment = [Token("int", "identifier", 0)] + segment  # later declarators share the first's type
        name, kind = _declarator_name(segment)
        if name is not None:
            found.append((name.text, kind, name.line))
    return found


def _ends_at_body(declaration):
    """Whether a `{...}` ending `declaration` closes it (a function or namespace body) rather than
    being followed by more of it (a class or enum body, a braced initializer)."""
    items = _strip_prefix(declaration[:-1])
    words = [i.text for i in items if not isinstance(i, Group)]
    if any(w in ("class", "struct", "union", "enum") for w in words[:4]):
        return False
    has_parameters = initializers = False
    for _, item, depth in _top_level(items):
        if depth > 0:
            continue
        if item.text == "=" and not has_parameters:
            return False
        if isinstance(item, Group) and item.opener == "(":
            has_parameters = True
        elif item.text == ":" and has_parameters:
            initializers = True  # a constructor's member initializers: `name{value}` is one of them
    if initializers:
        return isinstance(items[-1], Group) if items else False
    return has_parameters


def _is_macro_call(declaration):
    """`Q_SOMETHING(...)` standing alone at namespace scope, often written without a semicolon."""
    return (
        len(declaration) == 2
        and declaration[0].kind == "identifier"
        and re.fullmatch(r"[A-Z][A-Z0-9_]+", declaration[0].text) is not None
        and isinstance(declaration[1], Group)
        and declaration[1].opener == "("
    )


def defined_names(declaration):
    """The (name, kind, line) a declaration at namespace scope outside an anonymous namespace
    defines that keep to its unit: types with a body, aliases, variables not declared `extern`,
    `inline`, `constexpr` and `consteval` functions and function templates."""
    items = [i for i in declaration if i.text != ";"]
    is_template = items[:1] and items[0].text == "template"
    if is_template and (len(items) < 3 or items[1].text != "<" or items[2].text == ">"):
        return []  # an explicit instantiation or specialization of a template declared elsewhere
    rest = _strip_prefix(items)
    if not rest or rest[0].text in ("static_assert", "friend"):
        return []
    if rest[0].text in ("using", "typedef", "namespace"):
        return declared_names(items)
    specifiers = set()
    at = 0
    while at < len(rest) and rest[at].text in _SPECIFIERS:
        specifiers.add(rest[at].text)
        at += 1
    if at < len(rest) and rest[at].text in ("class", "struct", "union", "enum"):
        if not any(isinstance(i, Group) and i.opener == "{" for i in rest[at:]):
            found = _type_definition(rest[at:])
            if found is not None:
                return []  # a declaration of a type defined elsewhere
    inline = bool(specifiers & {"inline", "constexpr", "consteval"}) or is_template
    return [
        (name, kind, line)
        for name, kind, line in declared_names(items)
        if (kind == "function" and inline) or (kind != "function" and "extern" not in specifiers)
    ]


def _using_directive(items):
    """The namespace a using-directive names (`using namespace a::b;`), or None."""
    items = _strip_prefix([i for i in items if i.text != ";"])
    if len(items) < 3 or items[0].text != "using" or items[1].text != "namespace":
        return None
    return "".join(i.text for i in items[2:])


def private_names(source):
    """The (name, kind, line) of every name the source text keeps to itself."""
    return read_unit(source)[0]


def using_directives(source):
    """The (namespace, line) of every using-directive at namespace scope in the source text."""
    return read_unit(source)[1]


def read_unit(source):
    """The names the source text keeps to itself, as (name, kind, line), and its using-directives
    at namespace scope, as (namespace, line)."""
    reader = _Reader(tokens(source))
    found = []
    directives = []
    # One entry per open namespace (or extern "C" block): whether it is an anonymous namespace.
    scopes = [False]
    declaration = []

    def finish(items):
        if not items or _is_macro_call([i for i in items if i.text != ";"]):
            return
        directive = _using_directive(items)
        if directive is not None:
            directives.append((directive, items[0].line))
            return
        unprefixed = _strip_prefix(items)
        if any(scopes) or (unprefixed and unprefixed[0].text == "static"):
            found.extend(declared_names(items))
        else:
            found.extend(defined_names(items))

    while not reader.done():
        item = reader.peek()
        words = [i.text for i in declaration]
        if item.text == "{" and (
            (words[:1] == ["namespace"] or words[:2] == ["inline", "namespace"])
            or (words[:1] == ["extern"] and len(declaration) == 2 and declaration[1].kind == "literal")
        ):
            reader.take()
            scopes.append(words[-1:] == ["namespace"])
            declaration = []
            continue
        if item.text == "}":
            reader.take()
            if len(scopes) > 1:
                scopes.pop()
            declaration = []
            continue
        if item.text in _OPENERS:
            if _is_macro_call(declaration):
                declaration = []
            declaration.append(_group(reader))
            if declaration[-1].opener == "{" and _ends_at_body(declaration):
                finish(declaration)
                declaration = []
            continue
        if _is_macro_call(declaration) and item.text != ";":
            declaration = []
        reader.take()
        if item.text == ";":
            finish(declaration)
            declaration = []
        else:
            declaration.append(item)
    finish(declaration)
    return found, directives


def shared_names(units, read=None):
    """({name: [(unit, kind, line), ...]} for every private name declared in more than one unit,
    the same for every private name, [(unit, namespace, line), ...] for the using-directives at
    namespace scope)."""
    read = read or (lambda path: open(path, encoding="utf-8").read())
    where = collections.defaultdict(list)
    directives = []
    for unit in units:
        seen = set()
        names, unit_directives = read_unit(read(unit))
        for name, kind, line in names:
            if name not in seen:
                seen.add(name)
                where[name].append((unit, kind, line))
        directives += [(unit, namespace, line) for namespace, line in unit_directives]
    shared = {name: places for name, places in where.items() if len({p[0] for p in places}) > 1}
    return shared, where, directives


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("units", nargs="*", help="source files")
    parser.add_argument("--units", dest="unit_list", help="a file listing the source files, one a line")
    parser.add_argument("--root", default=".", help="the folder unit paths are relative to (and shown from)")
    parser.add_argument("--list", action="store_true", help="print every private name and where it is declared")
    args = parser.parse_args(argv)
    units = list(args.units)
    try:
        if args.unit_list:
            with open(args.unit_list, encoding="utf-8") as listing:
                units += [line.strip() for line in listing if line.strip()]
        if not units:
            parser.error("no units given")
        shared, everything, directives = shared_names(units, lambda unit: open(os.path.join(args.root, unit), encoding="utf-8").read())
    except OSError as error:
        print(f"private_names: {error}", file=sys.stderr)
        return 2
    if args.list:
        for name in sorted(everything, key=str.lower):
            for unit, kind, line in everything[name]:
                print(f"{name}\t{kind}\t{unit}:{line}")
    for name in sorted(shared, key=str.lower):
        places = shared[name]
        print(f"`{name}` is private to more than one unit; batched together, one would hide or clash with the other:")
        for unit, kind, line in places:
            print(f"  {unit}:{line}: {kind}")
    for unit, namespace, line in directives:
        print(
            f"{unit}:{line}: `using namespace {namespace};` at namespace scope reaches every later unit of its "
            "batch; qualify the names, or put it in the function that uses them"
        )
    if shared:
        print(
            f"{len(shared)} private name(s) declared in more than one of {len(units)} units: rename them so "
            "each name says what it does, or share one definition in a header."
        )
    if directives:
        print(f"{len(directives)} using-directive(s) at namespace scope")
    if shared or directives:
        return 1
    print(f"{len(units)} units, {len(everything)} private names, none declared in two units, no using-directive at namespace scope")
    return 0


if __name__ == "__main__":
    sys.exit(main())
