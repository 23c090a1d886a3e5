// Exported edid operations.
