#include "screens.h"

namespace quillmere::Screens {

const QStringList &all() {
#define QUILLMERE_SCREEN_ENTRY(name) QStringLiteral(#name),
    static const QStringList names{QUILLMERE_SCREENS(QUILLMERE_SCREEN_ENTRY)};
#undef QUILLMERE_SCREEN_ENTRY
    return names;
}

bool isKnown(const QString &name) { return all().contains(name); }

const QStringList &built() {
    static const QStringList names{
        QStringLiteral("MyApp"),          QStringLiteral("LoginView"),        QStringLiteral("RegisterView"),
        QStringLiteral("HomeView"),       QStringLiteral("TodoTemplateView"), QStringLiteral("FocusView"),
        QStringLiteral("TodoDetailPage"), QStringLiteral("UserInfoView"),     QStringLiteral("Browser"),
        QStringLiteral("RewardPoolTab"),  QStringLiteral("QuestionPage"),     QStringLiteral("BreathingPage"),
        QStringLiteral("TipEditView"),    QStringLiteral("SettingView"),
    };
    return names;
}

bool isBuilt(const QString &name) { return built().contains(name); }

} // namespace quillmere::Screens
