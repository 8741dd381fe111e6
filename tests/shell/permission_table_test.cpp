/*
 * Checks the verdict given for an operation name, a caller context and a window label, plus the
 * refusal text. A table of cases separates three outcomes: granted, refused, and left to the
 * application's own commands.
 */
#include <gtest/gtest.h>

#include "shell/permission_table.hpp"

namespace {

using namespace ventrel_lib::shell;

TEST(PermissionTable, GrantsOnlyWhatThePageNeedsToTheMainWindowsOwnDocuments) {
    // Pins the size of the granted set, so adding or removing a grant fails here even if no case
    // below names it.
    EXPECT_EQ(granted_operation_count(), 94u);
    const struct {
        const char* operation;
        CallerContext context;
        const char* window;
        PermissionVerdict expected;
    } cases[] = {
        {"plugin:window|show", CallerContext::Local, "main", PermissionVerdict::Granted},
        {"plugin:window|start_dragging", CallerContext::Local, "main", PermissionVerdict::Granted},
        {"plugin:window|internal_toggle_maximize", CallerContext::Local, "main", PermissionVerdict::Granted},
        {"plugin:event|listen", CallerContext::Local, "main", PermissionVerdict::Granted},
        {"plugin:process|restart", CallerContext::Local, "main", PermissionVerdict::Granted},
        {"plugin:window|hide", CallerContext::Local, "main", PermissionVerdict::Refused},
        {"plugin:window|maximize", CallerContext::Local, "main", PermissionVerdict::Refused},
        {"plugin:webview|print", CallerContext::Local, "main", PermissionVerdict::Refused},
        {"plugin:process|exit", CallerContext::Local, "main", PermissionVerdict::Refused},
        {"plugin:updater|check", CallerContext::Local, "main", PermissionVerdict::Refused},
        {"plugin:deep-link|register", CallerContext::Local, "main", PermissionVerdict::Refused},
        {"plugin:window|show", CallerContext::Remote, "main", PermissionVerdict::Refused},
        {"plugin:window|show", CallerContext::Local, "autre", PermissionVerdict::Refused},
        {"app_update_check", CallerContext::Local, "main", PermissionVerdict::OwnCommand},
        {"is_dev_mode", CallerContext::Local, "main", PermissionVerdict::OwnCommand},
        {"plugin:window|SHOW", CallerContext::Local, "main", PermissionVerdict::OwnCommand},
        {"plugin:inconnu|rien", CallerContext::Local, "main", PermissionVerdict::OwnCommand},
    };
    // A granted operation needs all three inputs to match: plugin:window|show passes for a local
    // document in main, but is refused from a remote context or from another window. Names are
    // compared with their case, so plugin:window|SHOW is not recognised and falls to OwnCommand,
    // like an unknown plugin, instead of being refused.
    for (const auto& c : cases) {
        EXPECT_EQ(check_permission(c.operation, c.context, c.window), c.expected)
            << c.operation << " / " << c.window;
    }
    EXPECT_EQ(not_allowed_by_acl("plugin:window|hide"), "Command plugin:window|hide not allowed by ACL");
}

}  // namespace
