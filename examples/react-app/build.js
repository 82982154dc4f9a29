// The project's build, standing in for a bundler: copies the page into dist/ and writes the
// script into dist/assets/ with a stamp saying when it was built.
const fs = require('fs');
const path = require('path');

const dist = path.join(__dirname, 'dist');
fs.rmSync(dist, { recursive: true, force: true });
fs.mkdirSync(path.join(dist, 'assets'), { recursive: true });

fs.copyFileSync(path.join(__dirname, 'src', 'index.html'), path.join(dist, 'index.html'));
const script = fs.readFileSync(path.join(__dirname, 'src', 'app.js'), 'utf8');
const stamp = `/* built ${new Date().toISOString()} */\n`;
fs.writeFileSync(path.join(dist, 'assets', 'app.js'), stamp + script);

console.log('dist/ écrit : index.html, assets/app.js');
