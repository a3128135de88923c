#pragma once

#include <QString>
#include <QStringList>

namespace quillmere {

// Every screen the navigator can show, each under one name. C++ writes Screens::FocusView;
// QML reads the same names from the singleton `Screens` (Screens.FocusView is "FocusView").
// A screen's name is also the name of its file under qml/views/.
//
// The tab pages of the home screen (the reward page, the menu) and the views embedded in it
// (tip card, time grid, hourly chart) are parts of HomeView, not screens of their own.
#define QUILLMERE_SCREENS(X)                                                                        \
    X(MyApp)            /* the root: login screen or home screen, as the session decides */       \
    X(LoginView)                                                                                   \
    X(RegisterView)                                                                                \
    X(HomeView)         /* property refreshOnOpen */                                               \
    X(FocusView)        /* property todoId; the consultation replaces itself with it */           \
    X(TodoDetailPage)   /* property todoId */                                                      \
    X(TodoTemplateView)                                                                            \
    X(RewardPoolTab)    /* the reward pool editor */                                               \
    X(QuestionPage)     /* the procrastination consultation */                                     \
    X(BreathingPage)                                                                               \
    X(TipEditView)                                                                                 \
    X(UserInfoView)     /* the profile */                                                          \
    X(Browser)          /* the date browser of completed tasks */                                  \
    X(SettingView)                                                                                 \
    X(RefusedChangesView) /* the changes the server refused after they were kept offline */

namespace Screens {
#define QUILLMERE_SCREEN_NAME(name) inline const QString name = QStringLiteral(#name);
QUILLMERE_SCREENS(QUILLMERE_SCREEN_NAME)
#undef QUILLMERE_SCREEN_NAME

// The whole list, in the order above.
const QStringList &all();
bool isKnown(const QString &name);
} // namespace Screens

} // namespace quillmere
