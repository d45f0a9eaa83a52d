// Fixture header.
