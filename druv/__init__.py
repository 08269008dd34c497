"""druv: storyboard canvas toolkit (extension modules mix and animation)."""
