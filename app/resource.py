"""Built-in icon images."""

import base64

__all__ = ["Icons"]


class Icons:
    # 16x16 PNGs drawn for this tool: a head-and-shoulders figure and a cookie.
    user = base64.b64decode(
        "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAACXBIWXMAAA9hAAAPYQGoP6dp"
        "AAABE0lEQVQ4jaWSsUrDUBiFz2kDoVPyAKKTVVAXN3HTSXDtpo/gpFEEo0MdFHHyEdqtq+AT"
        "iJuLUhU3KZ2TSQI2x6GmkPinpfSMh/N/99z/XmBG0TJ3Dj7dyEuaFXEfAFKq5cdu+HC3mBSz"
        "jgWIvKRJMVB2ihhEXgIAx8VsxQJkJ+eqintm1jKnkQlIqVbRE9W2suYO/NgNIy8Z1RbV9mM3"
        "nKVpqcxn3Dh72YWqh4TWAUDgMzi4fbpcux8LaDRU7de7VwKOLLCom7mPldNOh4PMyy2xv/R2"
        "UTYMDP9Dr949NxtsnrzOy8E7wFoZ4K/HN3+w/Hi9+pVrkDoMJg8DAGvDbOEKBLYnD4+09Q8A"
        "YGEKwDTZ8foFihFQY3MrpBAAAAAASUVORK5CYII="
    )
    cookie = base64.b64decode(
        "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAACXBIWXMAAA9hAAAPYQGoP6dp"
        "AAABuElEQVQ4jaWSPW/TYBSFH+IvsI3lBdGGCkUgWWWoy4DbgYE/0YqhUSdmJKpKGfgFFR/t"
        "D+gElaCFX4HUAWcpERINAgUJFOhCo9Qfcd7EZQCXBGyGcrb33vccnXvuhf/EmbzixvJMrSRL"
        "CwMxdABURWqm/fTF3a3Gg38KrC25U6p07E9fnbQMXTNs6xwAh92YIErC5sdvHdFP5mrPm+2/"
        "BNaW3CnLkF/PX79SNnQt124QJvh7rXYvjm7c23r3FaCUNVXp2C8ib27vsrm9i2loeLOVMpJS"
        "z3olgI3qTO2X7TFCHs6bZ3EqE/Z61V0FkAFKqrRg6JqRywDu3L459jZN1ZBVaRF4KAMMxNDJ"
        "AhslZC7+FLAtHSEG02MZnBYy/NzzYTf2Ji4ohdZH3XS6EYoi7584EGL4Mox64ejnohABgqgX"
        "imG6AyN38HjZ/XJr3rlkGlrh7ABHQcwr/8PnlSeNyycjAIh+MufvterebKWcR8zI9candixS"
        "L6uNnfJ69dokklJ3Khdt09QM29IB6HQjjoIkfN86+B6L1Lv/7O1BrsBvIXdVVqXFbFWKIu8L"
        "ke6sPH3zqDCY0+IH39Kp69pTEGMAAAAASUVORK5CYII="
    )
