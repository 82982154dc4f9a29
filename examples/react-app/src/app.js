function render(root, greeting) {
  const title = document.createElement('h1');
  title.textContent = greeting;
  root.appendChild(title);
}

render(document.getElementById('root'), 'Application React d\'exemple');
