// The Qt side of Pellara's run: the alert box of the UI kit and the save
// dialog of the toolkit.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "vorlance/lut_generator/Pellara.h"
#include "vorlance/ui/AlertBox.h"

namespace vorlance::lut_generator {

namespace {

bool has_cube_extension(const QString& name) {
    return name.endsWith(QStringLiteral(".cube"), Qt::CaseInsensitive);
}

// The save dialog of the LUT files. A name typed without ".cube" gets it
// before the dialog looks at the name, so that the file it asks about
// replacing is the file that will be written ("Rec.709-look" has a dot, so
// the dialog's own default suffix would not be added to it).
class LutFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            const QString typed = name->text();
            // A folder typed to go into stays as it is.
            if (!typed.isEmpty() && !typed.endsWith(QLatin1Char('/')) && !has_cube_extension(typed) &&
                !QFileInfo(QDir(directory()), typed).isDir())
                name->setText(typed + QStringLiteral(".cube"));
        }
        QFileDialog::accept();
    }
};

class QtPellaraDialogs : public PellaraDialogs {
public:
    void alert(const std::string& heading, const std::string& message) override {
        ui::exec_alert_box(QString::fromStdString(heading), QString::fromStdString(message));
    }

    std::vector<std::string> ask_save_paths(const std::string& window_title,
                                            const std::string& default_file_name) override {
        LutFileDialog dialog(nullptr, QString::fromStdString(window_title));
        dialog.setNameFilter("*.cube");
        dialog.setDirectory(QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).absolutePath());
        dialog.selectFile(QString::fromStdString(default_file_name));
        dialog.setLabelText(QFileDialog::FileName, "LUT File");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        std::vector<std::string> paths;
        if (dialog.exec() != QDialog::Accepted) return paths;
        // A platform's own dialog answers without the check above.
        for (const QString& path : dialog.selectedFiles())
            paths.push_back((has_cube_extension(path) ? path : path + QStringLiteral(".cube")).toStdString());
        return paths;
    }
};

}  // namespace

std::unique_ptr<PellaraDialogs> make_qt_pellara_dialogs() {
    return std::make_unique<QtPellaraDialogs>();
}

}  // namespace vorlance::lut_generator
