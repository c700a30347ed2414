// The Qt side of Pellara's run: the alert box of the UI kit and the save
// dialog of the toolkit.
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "vorlance/lut_generator/Pellara.h"
#include "vorlance/ui/AlertBox.h"

namespace vorlance::lut_generator {

namespace {

class QtPellaraDialogs : public PellaraDialogs {
public:
    void alert(const std::string& heading, const std::string& message) override {
        ui::exec_alert_box(QString::fromStdString(heading), QString::fromStdString(message));
    }

    std::vector<std::string> ask_save_paths(const std::string& window_title,
                                            const std::string& default_file_name) override {
        QFileDialog dialog(nullptr, QString::fromStdString(window_title));
        dialog.setNameFilter("*.cube");
        dialog.setDirectory(QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).absolutePath());
        dialog.selectFile(QString::fromStdString(default_file_name));
        dialog.setLabelText(QFileDialog::FileName, "LUT File");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        std::vector<std::string> paths;
        if (dialog.exec() != QDialog::Accepted) return paths;
        for (const QString& path : dialog.selectedFiles()) paths.push_back(path.toStdString());
        return paths;
    }
};

}  // namespace

std::unique_ptr<PellaraDialogs> make_qt_pellara_dialogs() {
    return std::make_unique<QtPellaraDialogs>();
}

}  // namespace vorlance::lut_generator
