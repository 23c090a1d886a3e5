// Exported osd operations.
