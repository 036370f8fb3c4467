// process runner for end-to-end tests
