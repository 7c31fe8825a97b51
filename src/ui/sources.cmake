# The message center window.
target_sources(mccore PRIVATE
  ui/ShowUI.cpp
  ui/CStyleDialog.h
  ui/CStyleDialog.cpp
  ui/CStyleWidget.h
  ui/CStyleWidget.cpp
  ui/CStyleWidgetTitle.h
  ui/CStyleWidgetTitle.cpp
  ui/ClickableLabel.h
  ui/ClickableLabel.cpp
  ui/ElidedLabel.h
  ui/ElidedLabel.cpp
  ui/CMeTipBubble.h
  ui/CMeTipBubble.cpp
  ui/CMessageItemUI.h
  ui/CMessageItemUI.cpp
  ui/CMessageItem.h
  ui/CMessageItem.cpp
  ui/RQCAdvPushDialogUI.h
  ui/RQCAdvPushDialogUI.cpp
  ui/CAdvPushDialog.h
  ui/CAdvPushDialog.cpp
  ui/CMessageLink.h
  ui/CMessageLink.cpp
  ui/CPictureCheck.h
  ui/CPictureCheck.cpp
)
