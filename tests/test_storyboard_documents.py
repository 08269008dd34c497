"""阅读结构化文档: suffix filter, empty-document message, records from media."""
import pytest

SHOTS = "序号：1\n类型：对白\n角色：小明\n文案：你好<s>世界\n\n序号：2\n类型：静音\n文案：\n"


def test_shot_document_gives_records(mix, tmp_path):
    doc = tmp_path / "第一集.txt"
    doc.write_text(SHOTS, encoding="utf-8")
    records = mix.阅读结构化文档(分镜文档=str(doc))
    assert [(r.获取("序号"), r.获取("文案"), r.获取("类型"), r.获取("角色")) for r in records] == [
        ("1", "你好<s>世界", "对白", "小明"), ("2", "", "静音", None)]


def test_parse_result_is_handed_back_as_it_comes(mix, tmp_path, monkeypatch):
    doc = tmp_path / "a.txt"
    doc.write_text("文案：一", encoding="utf-8")
    parsed = object()
    seen = []
    monkeypatch.setattr(mix, "段落转列表", lambda text: seen.append(text) or parsed)
    assert mix.阅读结构化文档(str(doc)) is parsed
    doc.write_text("文案：二", encoding="utf-8")
    mix.阅读结构化文档(str(doc))  # read again: nothing is cached
    assert seen == ["文案：一", "文案：二"]


@pytest.mark.parametrize("name", ["notes.md", "shot.TXT", "shot.txt.bak", "no-suffix"])
def test_other_files_give_nothing_and_are_not_opened(mix, tmp_path, monkeypatch, capsys, name):
    monkeypatch.setattr(mix, "抓取TXT", lambda path: pytest.fail("must not be opened"))
    result = mix.阅读结构化文档(str(tmp_path / name))
    assert result == [] and type(result) is list
    assert capsys.readouterr().out == ""


def test_empty_document_is_reported(mix, tmp_path, capsys):
    doc = tmp_path / "空.txt"
    doc.write_bytes(b"")
    assert mix.阅读结构化文档(str(doc)) == []
    assert capsys.readouterr().out == f"【{doc}】没有内容！\n"


def test_missing_document_raises(mix, tmp_path):
    with pytest.raises(FileNotFoundError):
        mix.阅读结构化文档(str(tmp_path / "none.txt"))
