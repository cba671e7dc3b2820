// Dates in the helper tables are written in UTC.
process.env.TZ = 'UTC';
