"""Records as the system writes them, for the tests that hand them back."""


def icon_record(an, file, number=1, x=0, y=0, **values):
    """An icon record as 图标.报告当下 writes it (22 keys, design units)."""
    record = {
        "编号": number, "文件": file, "横坐标": x, "纵坐标": y, "origin_x": x, "origin_y": y, "宽度": 40, "高度": 20,
        "模式": 0, "循环": True, "缩放比例": 1, "旋转中心": "", "相对坐标": None, "原始缩放比例": 1, "大盘矩形": None,
        "旋转角度": 0, "锁": False, "循环次数": 1, "大盘旋转角度": 0, "大盘缩放比例": 1, "别名": None, "info": None,
    }
    record.update(values)
    return an.字典(record)
