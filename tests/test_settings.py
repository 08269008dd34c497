"""Number settings from the environment: mix (C++) and the media
stand-in read them through one reader, and the same text means the same
in both: the number, or the default and one line on standard error."""
import itertools

import pytest

_names = (f"DRUV_PROBE_{n}" for n in itertools.count())

SECONDS = "is not a positive number of seconds and is ignored; 30 is used"
BYTES = "is not a positive whole number of bytes and is ignored; 2048 is used"


@pytest.mark.parametrize(
    "text, seconds, byte_count",
    [("+10%", None, None),
     ("1e3", 1000.0, 1000),
     (" 5 ", 5.0, 5),
     ("2.5", 2.5, None),
     ("0", None, None),
     ("-1", None, None),
     ("inf", None, None),
     ("nan", None, None),
     ("", 30.0, 2048),  # empty is unset: the default, nothing said
     (None, 30.0, 2048)],
    ids=["percent", "exponent", "spaces", "fraction", "zero", "negative", "inf", "nan", "empty", "unset"],
)
@pytest.mark.parametrize("reader", ["mix", "stand-in"])
def test_both_readers_give_the_same_answer_and_line(mix, monkeypatch, capsys, reader, text, seconds, byte_count):
    from druv._media.settings import number_setting

    read = mix._number_setting if reader == "mix" else number_setting
    for unit, default, expected, said in (("s", 30, seconds, SECONDS), ("bytes", 2048, byte_count, BYTES)):
        name = next(_names)
        if text is None:
            monkeypatch.delenv(name, raising=False)
        else:
            monkeypatch.setenv(name, text)
        first, again = read(name, default, unit), read(name, default, unit)
        lines = capsys.readouterr().err.splitlines()
        if expected is None:
            assert first == again == default
            assert lines == [f"{name}={text!r} {said}"]  # once, however often it is read
        else:
            assert first == again == expected and type(first) is (float if unit == "s" else int)
            assert lines == []
