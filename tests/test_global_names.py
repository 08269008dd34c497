"""Every module-level name the C++ sources look up when a function runs
("名字"_g) resolves once both modules are imported. Those lookups stay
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
LOOKUP = re.compile(r'(?<!operator)"((?:[^"\\\n]|\\.)*)"_g\b')  # a use, not the operator's definition
INCLUDE = re.compile(r'#include\s+"([^"]+)"')


def code_of(path):
    text = path.read_text(encoding="utf-8")
    return TOKENS.sub(lambda m: " " if m.group().startswith("/") else m.group(), text)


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


def lookups_by_module():
    """{module name: {(file, name)}}: each name a module's code looks up, with
    the file that holds the lookup. The toolkit's own sources run under
    either module."""
    core = sorted((SRC / "core").rglob("*.cpp"))
    uses = {}
    for module in ("mix", "animation"):
        found = set()
        for source in [*sorted((SRC / module).rglob("*.cpp")), *core]:
            for path in files_behind(source):
                for name in LOOKUP.findall(code_of(path)):
                    found.add((path.relative_to(SRC.parent).as_posix(), name))
        uses[module] = found
    return uses


def test_every_looked_up_name_resolves(mix, animation):
    uses = lookups_by_module()
    # the reader sees the sources: each module's own lookups, and the
    # shared form helpers through the headers both modules include
    assert len({name for _, name in uses["mix"]}) > 50 and len({name for _, name in uses["animation"]}) > 50
    assert ("src/shared/forms.hpp", "游戏面板") in uses["animation"]
    unresolved = sorted(
        f"{path}: {name!r} is not bound in {module.__name__.rpartition('.')[2]}"
        for module in (mix, animation)
        for path, name in uses[module.__name__.rpartition(".")[2]]
        if name not in vars(module) and not hasattr(builtins, name)
    )
    assert not unresolved, "\n".join(unresolved)
