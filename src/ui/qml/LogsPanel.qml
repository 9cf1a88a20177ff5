import QtQuick
import Harborly

// The dashboard's log section: the log of the model's follower.
FollowAwareLogs {
    id: panel
    follow: panel.model.followOp
}
