<?php

namespace App\Http\Controllers;

use Illuminate\Support\Facades\DB;

class HomeController
{
    public function __invoke()
    {
        return view('home', [
            'greeting' => DB::table('greetings')->orderBy('id')->value('message'),
        ]);
    }
}
