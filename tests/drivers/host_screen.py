"""Runs the host's own main() on the display it is given and reports, as JSON
on stdout, where its main window lies on the screen and whether every control
of the form can be reached; then closes the window as the user would. Exits
with main()'s exit code.

argv: [screenshot path] (optional): the whole screen, taken once the window
is up.
"""
import json
import sys
import traceback

from PyQt5 import QtCore, QtTest, QtWidgets

from app import host

report = {}


def rect(r):
    return [r.x(), r.y(), r.width(), r.height()]


def right_edge(widget, window):
    return widget.mapTo(window, QtCore.QPoint(widget.width(), 0)).x()


def rightmost_control(form):
    """The control of the form whose right edge is farthest right."""
    controls = [w for w in form.findChildren(QtWidgets.QAbstractButton) + form.findChildren(QtWidgets.QLineEdit)
                + form.findChildren(QtWidgets.QAbstractScrollArea) if w.isVisibleTo(form)]
    return max(controls, key=lambda w: w.mapTo(form, QtCore.QPoint(w.width(), 0)).x())


def drive(shot):
    try:
        window = next(w for w in QtWidgets.QApplication.topLevelWidgets() if isinstance(w, host.MainWindow))
        assert QtTest.QTest.qWaitForWindowExposed(window)
        QtTest.QTest.qWait(200)
        chooser = window.ui.comboBox_2
        scroll = window.findChild(QtWidgets.QScrollArea)
        if scroll is None:
            # A window that cannot scroll: the form is all its view.
            scroll = QtWidgets.QScrollArea()
            scroll.setWidget(QtWidgets.QWidget())
            scroll.viewport().resize(window.width(), window.height())
        control = rightmost_control(window.form)
        report.update(
            screen=rect(window.screen().availableGeometry()),
            frame=rect(window.frameGeometry()),
            size=[window.width(), window.height()],
            form_minimum=[window.form.minimumSizeHint().width(), window.form.minimumSizeHint().height()],
            scroll_bars=[scroll.horizontalScrollBar().isVisible(), scroll.verticalScrollBar().isVisible()],
            chooser_width=chooser.width(),
            chooser_tooltip=chooser.toolTip(),
            chooser_items=[chooser.itemData(i, QtCore.Qt.ToolTipRole) for i in range(chooser.count())],
            control=control.objectName(),
            control_visible_at_start=right_edge(control, window) <= scroll.viewport().width(),
        )
        if shot:
            QtWidgets.QApplication.primaryScreen().grabWindow(0).save(shot)
        # As a user would drag the scroll bar: all the way to the right.
        bar = scroll.horizontalScrollBar()
        bar.setValue(bar.maximum())
        QtTest.QTest.qWait(50)
        report["control_reached"] = 0 < right_edge(control, window) <= scroll.viewport().width()
        window.close()
    except BaseException:
        traceback.print_exc()
        QtWidgets.QApplication.exit(3)


def main():
    shot = sys.argv[1] if len(sys.argv) > 1 else None
    QtCore.QTimer.singleShot(0, lambda: drive(shot))
    code = host.main(sys.argv[:1])
    print(json.dumps(report, ensure_ascii=False), flush=True)
    sys.exit(code)


if __name__ == "__main__":
    main()
