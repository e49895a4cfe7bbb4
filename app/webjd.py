"""Window for adding an account by pasting its cookie."""

from PyQt5 import QtCore, QtWidgets

__all__ = ["WebJD"]


class WebJD(QtWidgets.QWidget):
    """Asks for an account name and a cookie; OK calls cookie(user, cookie)."""

    def __init__(self, cookie, parent=None):
        super().__init__(parent)
        self._on_cookie = cookie
        self.setWindowTitle("添加账号")

        self.user_edit = QtWidgets.QLineEdit(objectName="user")
        self.user_edit.setPlaceholderText("账号名")
        self.cookie_edit = QtWidgets.QLineEdit(objectName="cookie")
        self.cookie_edit.setPlaceholderText("pt_pin=…;pt_key=…;")
        self.ok_button = QtWidgets.QPushButton("确定", objectName="ok")
        self.ok_button.setDefault(True)

        form = QtWidgets.QFormLayout(self)
        form.addRow("账号名", self.user_edit)
        form.addRow("Cookie", self.cookie_edit)
        form.addRow(self.ok_button)

        self.user_edit.textChanged.connect(self._update_ok)
        self.cookie_edit.textChanged.connect(self._update_ok)
        self.cookie_edit.returnPressed.connect(self.ok_button.click)
        self.ok_button.clicked.connect(self._accept)
        self._update_ok()

    def _texts(self):
        # Pasted cookies often drag a trailing newline or blank along.
        return self.user_edit.text().strip(), self.cookie_edit.text().strip()

    @QtCore.pyqtSlot()
    def _update_ok(self):
        self.ok_button.setEnabled(all(self._texts()))

    @QtCore.pyqtSlot()
    def _accept(self):
        user, cookie = self._texts()
        if not (user and cookie):
            return
        self._on_cookie(user, cookie)
        self.close()
