"""Every module-level name the C++ sources look up when a function runs
("名字"_g, or a name a caller hands to a function that looks it up)
resolves once both modules are imported. Those lookups stay
dynamic so that a host can rebind a name; the price is that a misspelt name
or a registration moved out of the body fails only when its line runs.
Here it fails at once, naming the source that uses the name."""
import builtins
import re
from pathlib import Path

SRC = Path(__file__).resolve().parent.parent / "src"

# String and character literals are kept whole, so that "//" inside a string
# starts no comment; comments go, so that an example in prose is not a use.
TOKENS = re.compile(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'|//[^\n]*|/\*.*?\*/', re.S)
STRING = r'"((?:[^"\\\n]|\\.)*)"'
# a use, not the operator's definition; or the toolkit's own global("print"_n)
LOOKUP = re.compile(rf'(?<!operator){STRING}_g\b|\bglobal\(\s*{STRING}_n\s*\)')
INCLUDE = re.compile(r'#include\s+"([^"]+)"')
# what a call's argument list is made of, string and character literals kept whole
ARGUMENT_TOKENS = re.compile(rf'{STRING}|\'(?:[^\'\\\n]|\\.)*\'|[(){{}}\[\],]|[^"\'(){{}}\[\],]+')

# Lookups whose name is not a literal where global() is called: the name is
# a parameter of the function around the lookup, and comes as a literal from
# that function's callers. {(source, global's argument there): (a call of
# the function, the argument that carries the name)}. A new lookup of this
# kind fails test_every_lookup_names_what_it_looks_up until it is listed.
FORWARDED = {
    # a module body looking up what it has bound so far (Namespace::get)
    ("src/core/namespace.cpp", "py::str(name)"): (re.compile(r"\bns\.get\("), 0),
    # the file dialogs' check that an argument is exactly of a type
    ("src/mix/dialogs/file_dialog.cpp", "py::str(expected)"): (re.compile(r"\brequire_exactly\("), 2),
}
# global()'s own declaration and definition, and the "名字"_g operator's
# body, whose uses LOOKUP finds
DEFINITIONS = {("src/core/names.hpp", "handle key"), ("src/core/lookup.cpp", "py::handle key"),
               ("src/core/names.hpp", "name<S>()")}
# Attribute lookups (attr(o, name)) are left out: they read an object's
# attributes, an instance's or a library module's (tkinter's widget classes,
# cv2's property ids), not a name of our modules, and what they find depends
# on the object a caller hands in; the tests of each feature run them.


def code_of(path):
    text = path.read_text(encoding="utf-8")
    return TOKENS.sub(lambda m: " " if m.group().startswith("/") else m.group(), text)


def call_arguments(code, start):
    """The argument texts of the call whose opening parenthesis ends at
    `start`, each stripped."""
    depth, arguments, current = 0, [], ""
    for token in ARGUMENT_TOKENS.finditer(code, start):
        text = token.group()
        if text in ("(", "[", "{"):
            depth += 1
        elif text in (")", "]", "}"):
            if depth == 0:
                return arguments + [current.strip()]
            depth -= 1
        elif text == "," and depth == 0:
            arguments.append(current.strip())
            current = ""
            continue
        current += text
    raise ValueError(f"no end to the call at {start}")


def global_calls(path, code):
    """(source, argument text) of every global(...) in the code."""
    where = path.relative_to(SRC.parent).as_posix()
    return {(where, call_arguments(code, m.end())[0]) for m in re.finditer(r"\bglobal\(", code)}


def files_behind(source):
    """The source and every header of ours it includes, at any depth."""
    seen, todo = set(), [source]
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        for header in INCLUDE.findall(code_of(path)):
            candidate = SRC / header
            if candidate.is_file():
                todo.append(candidate)
    return seen


def forwarded_names(path, code):
    """{(source, name)}: the names this code hands to the functions that
    look up a name they are given (FORWARDED), each call's literal."""
    where = path.relative_to(SRC.parent).as_posix()
    found = set()
    for call, position in FORWARDED.values():
        for m in call.finditer(code):
            argument = call_arguments(code, m.end())[position]
            if argument.startswith("const char"):
                continue  # the function's own definition
            literal = re.fullmatch(STRING, argument)
            assert literal, f"{where}: {m.group()}...) is given the name {argument}, which no test can read"
            found.add((where, literal[1]))
    return found


def lookups_by_module():
    """{module name: {(file, name)}}: each name a module's code looks up, with
    the file that holds the lookup (or hands the name to one, FORWARDED).
    The toolkit's own sources run under either module."""
    core = sorted((SRC / "core").rglob("*.cpp"))
    uses = {}
    for module in ("mix", "animation"):
        found = set()
        for source in [*sorted((SRC / module).rglob("*.cpp")), *core]:
            for path in files_behind(source):
                code = code_of(path)
                found |= {(path.relative_to(SRC.parent).as_posix(), a or b) for a, b in LOOKUP.findall(code)}
                found |= forwarded_names(path, code)
        uses[module] = found
    return uses


def test_every_lookup_names_what_it_looks_up():
    """A global() whose name is built at run time is listed in FORWARDED,
    with the callers that give it its names; each such function is called."""
    calls = set()
    for path in sorted(SRC.rglob("*.[ch]pp")):
        calls |= global_calls(path, code_of(path))
    unread = sorted(f"{path}: global({argument})" for path, argument in calls - DEFINITIONS
                    if not re.fullmatch(STRING + "_n", argument) and (path, argument) not in FORWARDED)
    assert not unread, "lookups whose names no test reads; list them in FORWARDED:\n" + "\n".join(unread)
    assert set(FORWARDED) <= calls and DEFINITIONS <= calls
    for call, _ in FORWARDED.values():
        assert any(call.search(code_of(path)) for path in SRC.rglob("*.cpp")), call.pattern


def test_every_looked_up_name_resolves(mix, animation):
    uses = lookups_by_module()
    # the reader sees the sources: each module's own lookups, and the
    # shared form helpers through the headers both modules include
    assert len({name for _, name in uses["mix"]}) > 50 and len({name for _, name in uses["animation"]}) > 50
    assert ("src/shared/forms.hpp", "游戏面板") in uses["animation"]
    # and the names built at run time, from the callers that give them
    assert ("src/mix/dialogs/file_dialog.cpp", "int") in uses["mix"]
    assert ("src/mix/shell/label.cpp", "窗口部件") in uses["mix"]
    assert ("src/core/report.cpp", "print") in uses["animation"]
    unresolved = sorted(
        f"{path}: {name!r} is not bound in {module.__name__.rpartition('.')[2]}"
        for module in (mix, animation)
        for path, name in uses[module.__name__.rpartition(".")[2]]
        if name not in vars(module) and not hasattr(builtins, name)
    )
    assert not unresolved, "\n".join(unresolved)
