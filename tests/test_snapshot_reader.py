"""The reader of a stored interface snapshot, through the account window's restore, against
ast.literal_eval: the same value for what both read, the same exception type for the rest."""
import ast
import io
import random
import sys
import time
import tokenize
import types

import pytest

import app.profilepanel as panel

SETTERS = ["setCheckState", "setValue", "setText", "setChecked", "setCurrentIndex", "setPlainText"]


@pytest.fixture
def load(qtbot, monkeypatch):
    """load(text) stores text for account "x" and restores it into a window whose controls are
    one double that keeps what it is given: (the values handed to the controls, the exception
    type or None)."""
    entries = {}
    monkeypatch.setattr(panel, "DB", types.SimpleNamespace(load_user_data=lambda name: (name, entries[name], "{}")))
    w = panel.User()
    qtbot.addWidget(w)
    w.user = "x"
    given = []
    control = types.SimpleNamespace(**{setter: given.append for setter in SETTERS})
    w.findChildren = lambda cls: [control]
    w.groupBox_3 = control

    def load(text):
        entries["x"] = text
        given.clear()
        try:
            w.load_user_data()
        except Exception as error:
            return list(given), type(error)
        return list(given), None

    return load


def in_grammar(text):
    """Whether an accepted text is only lists, signed integers, strings in single or double
    quotes, True and False; parentheses, prefixes, triple quotes and adjacent strings leave
    the same tree, so the tokens tell them."""

    def plain(node):
        if isinstance(node, ast.List):
            return all(plain(item) for item in node.elts)
        if isinstance(node, ast.UnaryOp):
            return (isinstance(node.op, (ast.UAdd, ast.USub)) and isinstance(node.operand, ast.Constant)
                    and type(node.operand.value) is int)
        return isinstance(node, ast.Constant) and type(node.value) in (int, str, bool)

    if not plain(ast.parse(text, mode="eval").body):
        return False
    previous = None
    for token in tokenize.generate_tokens(io.StringIO(text, newline=None).readline):
        if token.type in (tokenize.COMMENT, tokenize.NL, tokenize.NEWLINE, tokenize.ENDMARKER):
            continue
        if token.type == tokenize.OP and token.string not in ("[", "]", ",", "-", "+"):
            return False
        if token.type == tokenize.STRING:
            if token.string[0] not in "'\"" or token.string[:3] in ("'''", '"""') or previous == tokenize.STRING:
                return False
        previous = token.type
    return True


def expected(text):
    """What load(text) gives when the stored text is read as the interpreter reads it. The
    restore hands item 3 to the group box, and the first of each other item to the one control
    of its class, in this order."""
    text = text.strip(" \t")
    try:
        value = ast.literal_eval(text)
    except Exception as error:
        return [], type(error)
    if not in_grammar(text):
        return [], ValueError
    given = []
    try:
        for element in range(7):
            given.append(value[element] if element == 3 else value[element][0])
    except Exception as error:
        return given, type(error)
    return given, None


def same(got, want):
    # repr tells True from 1 and "1" from 1, which == does not.
    return repr(got[0]) == repr(want[0]) and got[1] is want[1]


# --- random texts ---------------------------------------------------------------

COMMENT_TEXT = ["", " kept", "#", " ']", ' "[', " \\", " [1,", " 'a", " -*- coding: latin-1 -*-", " 中", "\f"]
GAPS = ([""] * 12 + [" "] * 6 + ["\t", "\f", "  \t "]
        + ["\n", "\r\n", "\r", "\n\n", " \n  \n", "\r\r\n\n"] * 2
        + ["\\\n", "\\\r\n", "\\\r", " \\\n  ", "\\\n\n", "\\\n\\\n"]
        + ["#{}\n", "  #{}\r\n", "#{}\r", "\n#{}\n\n", "\\\n#{}\n"] * 2
        + ["\n ", "\n\t", "\n\f ", "\n \f", "#{}"])
INTEGERS = ["0", "7", "42", "00", "0_0", "1_000", "0x1F", "0o17", "0b101", "123456789012345678901234567890"]
STRINGS = ["''", '""', "'a'", '"b"', "'中'", "'#'", '"#["', "'[1]'", "'\\n'", "'\\\\'", "'a\\\nb'",
           "'x\\\r\ny'", "'\\x41'", "'\\N{BULLET}'", "'\\u4e2d'", '"\'"', "'\"'", "'\U0001f600'"]
NOISE = list("\n\r\\#'\" \t\f[],-+.0x(") + ["\x00", "\v", "\ud800", "None", "1.5", "'''", "1,", "\n ", "\\\n"]


def gap(rng):
    return rng.choice(GAPS).replace("{}", rng.choice(COMMENT_TEXT))


def value_tokens(rng, depth):
    """The tokens of a random value of the grammar, signs apart from their numbers."""
    roll = rng.random()
    if depth < 4 and roll < 0.35:
        tokens = ["["]
        for i in range(rng.randrange(5)):
            if i:
                tokens.append(",")
            tokens += value_tokens(rng, depth + 1)
        if len(tokens) > 1 and rng.random() < 0.2:
            tokens.append(",")
        return tokens + ["]"]
    if roll < 0.6:
        sign = [rng.choice("-+")] if rng.random() < 0.3 else []
        return sign + [rng.choice(INTEGERS)]
    if roll < 0.85:
        return [rng.choice(STRINGS)]
    return [rng.choice(["True", "False"])]


def random_text(rng):
    tokens = value_tokens(rng, 0)
    if rng.random() < 0.6:
        # As the restore takes it apart: the whole value is handed to the first check box.
        tokens = ["[", "["] + tokens + ["]", "]"]
    text = gap(rng) + "".join(token + gap(rng) for token in tokens)
    for _ in range(rng.choice([0, 0, 0, 1, 2])):
        at = rng.randrange(len(text) + 1)
        cut = rng.choice([0, 0, 1])
        text = text[:at] + rng.choice(NOISE + [""]) + text[at + cut:]
    return (rng.choice(["", "", " ", "\t "]) + text
            + rng.choice(["", "", " ", "\t", "\f", "\n", "\r\n", " \\\n", "\n \\\n\f", "\n\\\n\f"]))


# A backslash put in a string makes unknown escapes, which both readers warn of.
@pytest.mark.filterwarnings("ignore::DeprecationWarning", "ignore::SyntaxWarning")
def test_random_texts_read_as_the_interpreter_reads_them(load):
    rng = random.Random(20261231)
    differences = []
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline and len(differences) < 5:
        for _ in range(100):
            text = random_text(rng)
            got, want = load(text), expected(text)
            if not same(got, want):
                differences.append((text, got, want))
    assert not differences


# --- layouts one by one ---------------------------------------------------------


def first(value):
    """The restore of "[[value]]": value reaches the check box, and there is no item 1."""
    return [value], IndexError


@pytest.mark.parametrize("text, outcome", [
    ("[[1]]\n", first(1)),
    ("[[1]]\r\n", first(1)),
    ("[[1]]\r", first(1)),
    ("\n\r\n\r[[1]]", first(1)),
    ("# stored by hand ['x']\n[[['#', \"'\"]]]  # \"[\n#", first(["#", "'"])),
    ("[[[\n1 # one\n,\n\n  2]]]", first([1, 2])),
    ("[[\\\n[\\\r\n1,\\\r-\\\n2]]]", first([1, -2])),
    ("\\\n[[1]]\\\n\f", first(1)),
    ("\f\n\f[[1]]\f", first(1)),
    ("\n \f[[1]]", first(1)),
    ("\n \\\n#\n[[1]]", first(1)),
    ("[[1]] \\\n # a\n\\\n\n", first(1)),
    ("[[['a\\\r\nb', 'c\\\rd']]]", first(["ab", "cd"])),
    # A number alone: the restore finds nothing in it to hand on.
    ("-\\\n 7", ([], TypeError)),
])
def test_layout_between_tokens_reads_as_the_interpreter_reads_it(load, text, outcome):
    got = load(text)
    assert same(got, expected(text))
    assert same(got, outcome)


@pytest.mark.parametrize("text, error", [
    ("\n [[1]]", IndentationError),
    ("#\n\t[[1]]", IndentationError),
    ("\n\f [[1]]", IndentationError),
    ("\\\n [[1]]", IndentationError),
    ("\n \\\n\f[[1]]", IndentationError),
    ("[[1]]\n [[2]]", IndentationError),
    ("[[1]]\n \\\n\f", IndentationError),
    ("[[1]]\\\n", SyntaxError),
    ("[[1]]\n\\\r\n", SyntaxError),
    ("[[1]]\\ \n", SyntaxError),
    ("[[1]]\n[[2]]", SyntaxError),
    ("-\n1", SyntaxError),
    ("-\\\n\n1", SyntaxError),
    ("- # one\n1", SyntaxError),
    ("['a\nb']", SyntaxError),
    ("['a\\\n", SyntaxError),
    ("[1,\v2]", SyntaxError),
    ("# only a comment", SyntaxError),
    (" \t", SyntaxError),
    ("\f\n\f", SyntaxError),
    ("\n\\\n\n", SyntaxError),
    # The interpreter's parser takes no NUL, and says so with a ValueError before 3.12.
    ("[1] # \x00", ValueError if sys.version_info < (3, 12) else SyntaxError),
    ("[1] # \ud800", UnicodeEncodeError),
    ("[\n1.5]", ValueError),
    ("[\\\n(1)]", ValueError),
    ("# a\nNone\n", ValueError),
    ("['a' # b\n 'c']", ValueError),
    ("['''a\n''']", ValueError),
    ("[1,\n2] \\\n, [3]", ValueError),
])
def test_layout_the_interpreter_refuses_is_refused_alike(load, text, error):
    got = load(text)
    assert same(got, expected(text))
    assert got[1] is error
