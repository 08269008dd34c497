"""Records, lists and text with the Chinese method names the modules call."""


class 字典(dict):
    """Record keeping its keys in insertion order.

    A plain ``dict`` underneath, so it pickles, compares and serialises to
    JSON like one.
    """

    __slots__ = ()

    def 获取(self, 键, 默认=None):
        return self.get(键, 默认)

    def 填写(self, 键, 值):
        self[键] = 值

    def 所有键(self):
        return 列表(self.keys())

    def __repr__(self):
        return f"字典({dict.__repr__(self)})"


class 列表(list):
    """Ordered list with the Chinese method names the modules call.

    ``序号`` is a free label that the creator can hang on the list (the
    screen's event poll tags each batch with it); it plays no part in
    equality.
    """

    def __init__(self, 初始=(), *, 序号=None):
        super().__init__(初始)
        self.序号 = 序号

    @property
    def 长(self):
        return len(self)

    @property
    def main_list(self):
        # The list itself: widgets that take main_list see later changes.
        return self

    def 添加(self, 元素):
        self.append(元素)

    def 获取(self, 位置):
        return self[位置]

    def 插入(self, 位置, 元素):
        self.insert(位置, 元素)

    def 替换(self, 位置, 元素):
        self[位置] = 元素

    def 删除序号(self, 位置):
        return self.pop(位置)

    def 弹出(self):
        return self.pop()

    def 索引(self, 元素):
        try:
            return self.index(元素)
        except ValueError:
            return -1

    def 连文(self, 分隔符=""):
        return 分隔符.join(str(元素) for 元素 in self)

    def __repr__(self):
        return f"列表({list.__repr__(self)}, 序号={self.序号!r})"


class 文本(str):
    """Text with the Chinese method names the modules call."""

    __slots__ = ()

    @property
    def 长(self):
        return len(self)

    def 是否结尾(self, 后缀):
        # Case-sensitive, as str.endswith: "a.TXT" is not a ".txt" file here.
        return self.endswith(tuple(后缀) if isinstance(后缀, (list, set)) else 后缀)

    def 是否开头(self, 前缀):
        return self.startswith(tuple(前缀) if isinstance(前缀, (list, set)) else 前缀)

    def 拆分(self, 分隔符=None, 次数=-1):
        return 列表(self.split(分隔符, 次数))


def 报数(序列):
    """(position, element) pairs in order, positions from 0."""
    return enumerate(序列)
